/*
 * Tests the per-pad effect chain. A PadSnapshot's three switches pick which stages process runs.
 * The compressor is checked against its settled hard-knee gain and its instant mode. The EQ is
 * checked for transparency at 0 dB and for its low-shelf boost. Each saturation curve is checked
 * through PadSaturator::shape, and the block process must match shape sample by sample.
 */
#include "engine/drums/PadEffectsChain.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

using namespace qora;

namespace
{
// Only the three stage switches are set; each other PadSnapshot field keeps its default.
PadSnapshot switches (bool comp, bool eq, bool sat)
{
    PadSnapshot s;
    s.compEnabled = comp;
    s.eqEnabled = eq;
    s.satEnabled = sat;
    return s;
}
} // namespace

TEST (PadEffects, CompressorSettlesAtTheHardKneeGain)
{
    PadEffectsChain chain;
    chain.prepare (48000.0);
    PadParams p;
    p.compressor.enabled = true; // -12 dB, 4:1, 5 ms, 50 ms, 0 dB
    chain.setSettings (p);

    // One second at 48 kHz is many times the 50 ms release, so the last sample shows the settled
    // gain.
    std::vector<float> l (48000, 0.5f), r (48000, 0.5f);
    chain.process (l.data(), r.data(), (int) l.size(), switches (true, false, false));
    // Threshold -12 dB as a linear level, about 0.2512.
    const float t = std::pow (10.0f, -12.0f / 20.0f);
    // Input 0.5 is 0.5/0.2512 ≈ 1.99 times the threshold, and 4:1 keeps a quarter of that excess.
    // The gain is therefore 1.99^-(1-1/4) = 1.99^-0.75 ≈ 0.5967.
    EXPECT_NEAR (l.back() / 0.5f, std::pow (0.5f / t, -0.75f), 1.0e-4f);
    EXPECT_NEAR (l.back() / 0.5f, 0.5967f, 1.0e-4f);
    // Equal inputs on both channels must get equal gain.
    EXPECT_EQ (l.back(), r.back());
}

TEST (PadEffects, CompressorWithZeroAttackAndReleaseFollowsInstantly)
{
    PadEffectsChain chain;
    chain.prepare (44100.0);
    PadParams p;
    p.compressor.attack = 0.0f;
    p.compressor.release = 0.0f;
    chain.setSettings (p);
    float l[2] { 0.5f, 0.1f }, r[2] { 0.5f, 0.1f };
    // With zero attack and release the detector level jumps to each sample, so after two samples
    // it reads the last one, 0.1.
    chain.process (l, r, 2, switches (true, false, false));
    EXPECT_FLOAT_EQ (chain.getCompressor().getLevel(), 0.1f);
    EXPECT_NEAR (l[0], 0.5f * 0.5967f, 1.0e-4f); // gain applied at once on the loud sample
    EXPECT_FLOAT_EQ (l[1], 0.1f);                 // below threshold again: unchanged

    // Defaults below the threshold leave the signal alone.
    PadEffectsChain quiet;
    quiet.prepare (44100.0);
    quiet.setSettings (PadParams {});
    std::vector<float> a (1000, 0.2f), b (1000, -0.2f);
    // 0.2 is about -14 dB, under the -12 dB default threshold, so neither channel changes.
    quiet.process (a.data(), b.data(), 1000, switches (true, false, false));
    EXPECT_FLOAT_EQ (a[999], 0.2f);
    EXPECT_FLOAT_EQ (b[500], -0.2f);
}

TEST (PadEffects, EqIsTransparentAtZeroGainAndShelvesBoost)
{
    auto run = [] (float lowGain, float hz)
    {
        PadEffectsChain chain;
        chain.prepare (44100.0);
        PadParams p;
        p.eq.lowShelf.gain = lowGain;
        chain.setSettings (p);
        std::vector<float> l (44100), r (44100);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.25f * std::sin ((float) i * 2.0f * juce::MathConstants<float>::pi * hz / 44100.0f);
        const auto in = l;
        chain.process (l.data(), r.data(), (int) l.size(), switches (false, true, false));
        double maxDiff = 0.0, peak = 0.0;
        // The first half second is skipped so the filter's start-up transient does not count.
        for (size_t i = 22050; i < l.size(); ++i)
        {
            maxDiff = std::max (maxDiff, (double) std::abs (l[i] - in[i]));
            peak = std::max (peak, (double) std::abs (l[i]));
        }
        // Returns the largest change from the input and the output peak relative to the 0.25 input
        // amplitude.
        return std::make_pair (maxDiff, peak / 0.25);
    };
    EXPECT_LT (run (0.0f, 440.0f).first, 1.0e-5);
    // +12 dB is a factor of about 3.98.
    EXPECT_NEAR (run (12.0f, 10.0f).second, std::pow (10.0, 12.0 / 20.0), 0.25); // +12 dB well below 80 Hz
    EXPECT_NEAR (run (12.0f, 8000.0f).second, 1.0, 0.05);                        // highs untouched
}

TEST (PadEffects, SaturatorCurves)
{
    struct Case
    {
        SaturationType type;
        float drive, x, y;
    };
    // At drive 1 the hard curve multiplies by 10 and clips at ±1: 0.05 gives 0.5, and 0.2 and -0.3
    // reach the limits. At drive 0 the tube curve halves the negative peak.
    const Case cases[] {
        { SaturationType::soft, 0.0f, 1.0f, 1.0f },
        { SaturationType::soft, 0.0f, 0.01f, (float) (std::tanh (0.01) / std::tanh (1.0)) }, // small signals × 1.313
        { SaturationType::soft, 1.0f, 0.5f, (float) (std::tanh (3.0) / std::tanh (6.0)) },
        { SaturationType::hard, 1.0f, 0.05f, 0.5f },
        { SaturationType::hard, 1.0f, 0.2f, 1.0f },
        { SaturationType::hard, 1.0f, -0.3f, -1.0f },
        { SaturationType::tube, 0.0f, 1.0f, 1.0f },
        { SaturationType::tube, 0.0f, -1.0f, -0.5f },
        { SaturationType::tube, 0.5f, -0.25f, (float) (0.5 * std::tanh (-1.5) / std::tanh (6.0)) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PadSaturator::shape (c.type, c.drive, c.x), c.y, 1.0e-6f)
            << enumWords::toWord (c.type) << " d=" << c.drive << " x=" << c.x;
}

TEST (PadEffects, BlockSaturationMatchesTheCurvesSampleBySample)
{
    // A drive of -0.2 lies outside 0 to 1, yet the block path must still agree with shape.
    for (auto type : { SaturationType::soft, SaturationType::hard, SaturationType::tube })
        for (float drive : { 0.0f, 0.3f, 1.0f, -0.2f })
        {
            std::vector<float> l, r;
            // The left channel runs from -1.5 to 1.5 and the right from -0.3 to 0.3, so both
            // clipped and unclipped parts of each curve are covered.
            for (int i = -300; i <= 300; ++i)
            {
                l.push_back ((float) i / 200.0f);
                r.push_back ((float) i / 1000.0f);
            }
            const auto inL = l, inR = r;
            PadSaturator::process (type, drive, l.data(), r.data(), (int) l.size());
            for (size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_NEAR (l[i], PadSaturator::shape (type, drive, inL[i]), 2.0e-6f) << enumWords::toWord (type) << " " << drive << " " << inL[i];
                ASSERT_NEAR (r[i], PadSaturator::shape (type, drive, inR[i]), 2.0e-6f) << enumWords::toWord (type) << " " << drive << " " << inR[i];
            }
        }
}

TEST (PadEffects, OnlyTheEnabledStagesRun)
{
    PadEffectsChain chain;
    chain.prepare (44100.0);
    PadParams p;
    p.saturation.type = SaturationType::hard;
    p.saturation.drive = 1.0f;
    p.eq.lowShelf.gain = 12.0f;
    chain.setSettings (p);
    std::vector<float> l (256, 0.05f), r (256, 0.05f);
    // With only hard saturation at drive 1, 0.05 becomes 0.5.
    chain.process (l.data(), r.data(), 256, switches (false, false, true));
    EXPECT_EQ (chain.getCompressor().getLevel(), 0.0f); // compressor skipped
    EXPECT_FLOAT_EQ (l[255], 0.5f);                     // EQ skipped (a +12 dB shelf would clip at DC)

    // The buffer still holds the 0.5 written by the first call, and with every stage off it must
    // come out unchanged.
    chain.process (l.data(), r.data(), 256, switches (false, false, false));
    EXPECT_FLOAT_EQ (l[0], 0.5f); // nothing enabled: untouched
}
