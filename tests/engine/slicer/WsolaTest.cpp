#include "engine/slicer/Wsola.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qora;

namespace
{
const WsolaSettings settings {};
const std::vector<float> hann = makeHannWindow (settings.frameSize);

double rms (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (1, to - from));
}

/** A deterministic noise-plus-tone fixture, so exact copies are really compared sample by sample. */
juce::AudioBuffer<float> makeLoop (int channels, int frames)
{
    auto buffer = test::makeSine (channels, frames, 44100.0, 220.0, 0.4f);
    juce::Random random (1234);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.addSample (c, i, (random.nextFloat() - 0.5f) * 0.1f * (float) (c + 1));
    return buffer;
}
} // namespace

TEST (Wsola, HannWindowIsSymmetricAndZeroAtTheEnds)
{
    ASSERT_EQ (hann.size(), 2048u);
    EXPECT_FLOAT_EQ (hann.front(), 0.0f);
    EXPECT_NEAR (hann.back(), 0.0f, 1e-7f);
    for (size_t i = 0; i < hann.size() / 2; ++i)
        ASSERT_NEAR (hann[i], hann[hann.size() - 1 - i], 1e-6f);
    EXPECT_NEAR (hann[1023], 1.0f, 1e-5f);
}

TEST (Wsola, FactorsInsideTheBypassGiveExactCopies)
{
    const auto source = makeLoop (2, 30000);
    struct Case
    {
        double originalBpm, hostBpm;
    };
    for (const auto& c : { Case { 120.0, 120.0 }, Case { 120.0, 120.1 }, Case { 120.0, 119.9 } })
    {
        SCOPED_TRACE (c.hostBpm);
        const auto out = stretchRegion (source, 1234, 20000, c.originalBpm / c.hostBpm, settings, hann);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), 20000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (out.getSample (ch, i), source.getSample (ch, 1234 + i));
    }
}

TEST (Wsola, OutputLengthFollowsTheClampedFactor)
{
    const auto source = makeLoop (1, 44100);
    struct Case
    {
        double factor;
        int length, expected;
    };
    for (const auto& c : { Case { 90.0 / 180.0, 44100, 22050 }, Case { 200.0 / 40.0, 10000, 40000 },
                           Case { 0.1, 10000, 2500 }, Case { 1.5, 10000, 15000 }, Case { 0.8, 3, 2 } })
    {
        SCOPED_TRACE (c.factor);
        const auto out = stretchRegion (source, 0, c.length, c.factor, settings, hann);
        EXPECT_EQ (out.getNumSamples(), c.expected);
    }
}

TEST (Wsola, KeepsTheLevelEverywhereIncludingTheTail)
{
    // 10000 frames at 1.5: whole frames start at 0, 512, ..., 12800; the last 152 frames lie
    // after the last whole frame and must carry the signal as well.
    const auto source = test::makeSine (1, 10000, 44100.0, 441.0, 0.5f);
    const double inputRms = rms (source.getReadPointer (0), 0, 10000);
    for (double factor : { 1.5, 0.5, 0.8, 1.25, 2.0, 4.0 })
    {
        SCOPED_TRACE (factor);
        const auto out = wsola (source.getReadPointer (0), 10000, factor, settings, hann);
        const int len = (int) out.size();
        ASSERT_EQ (len, (int) std::llround (factor * 10000));
        EXPECT_EQ (out[0], 0.0f); // the window is zero there
        for (int from = 100; from + 400 <= len; from += 300)
        {
            SCOPED_TRACE (from);
            ASSERT_NEAR (rms (out.data(), from, from + 400), inputRms, 0.03 * inputRms);
        }
        EXPECT_NEAR (rms (out.data(), len - 152, len), inputRms, 0.05 * inputRms);
        float peak = 0.0f;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        EXPECT_LT (peak, 0.5f * 1.02f);
    }
}

TEST (Wsola, ShortRangesStayAudibleWithTheRightLength)
{
    // Ranges shorter than one frame: a 1500-frame hit, a 300-frame click, a 40-frame blip.
    // The range is placed between loud guards that must never leak into the result.
    for (int n : { 1500, 300, 40 })
        for (double factor : { 0.5, 1.5, 3.0 })
        {
            SCOPED_TRACE (testing::Message() << n << " frames at " << factor);
            const int guard = 4096;
            std::vector<float> data ((size_t) (n + 2 * guard), 100.0f);
            for (int i = 0; i < n; ++i)
                data[(size_t) (guard + i)] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 37.0);

            const auto out = wsola (data.data() + guard, n, factor, settings, hann);
            ASSERT_EQ ((int) out.size(), (int) std::llround (factor * n));
            float peak = 0.0f;
            for (auto v : out)
                peak = std::max (peak, std::abs (v));
            EXPECT_LE (peak, 0.51f); // no guard sample was read
            const int len = (int) out.size();
            EXPECT_GT (rms (out.data(), len / 10, len), 0.2); // audible throughout
            EXPECT_GT (rms (out.data(), len - len / 4, len), 0.2); // up to its end
        }
}

TEST (Wsola, StretchRegionCutsARangeReachingPastTheSource)
{
    const auto source = makeLoop (2, 5000);
    const auto out = stretchRegion (source, 4000, 3000, 1.0, settings, hann);
    EXPECT_EQ (out.getNumSamples(), 1000);
    EXPECT_EQ (stretchRegion (source, 6000, 100, 1.5, settings, hann).getNumSamples(), 0);
    EXPECT_EQ (stretchRegion (source, 100, 0, 1.5, settings, hann).getNumSamples(), 0);
}

TEST (Wsola, ChannelsAreStretchedAlike)
{
    auto source = makeLoop (1, 20000);
    juce::AudioBuffer<float> stereo (2, 20000);
    stereo.copyFrom (0, 0, source, 0, 0, 20000);
    stereo.copyFrom (1, 0, source, 0, 0, 20000);
    const auto out = stretchRegion (stereo, 0, 20000, 1.25, settings, hann);
    ASSERT_EQ (out.getNumSamples(), 25000);
    for (int i = 0; i < 25000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
}

TEST (Wsola, StretchingKeepsThePitch)
{
    // A 441 Hz sine stretched to half and to one and a half times its length keeps its rate of
    // upward zero crossings within 1 %; a plain resampler would move it by the stretch factor.
    const int frames = 2 * 44100;
    const auto source = test::makeSine (1, frames, 44100.0, 441.0, 0.5f);
    for (const double factor : { 0.5, 1.5 })
    {
        SCOPED_TRACE (factor);
        const auto out = stretchRegion (source, 0, frames, factor, settings, hann);
        ASSERT_EQ (out.getNumSamples(), (int) std::lround (factor * frames));
        const float* x = out.getReadPointer (0);
        std::vector<double> crossings; // fractional sample positions, middle half only
        for (int i = out.getNumSamples() / 4; i < 3 * out.getNumSamples() / 4 - 1; ++i)
            if (x[i] <= 0.0f && x[i + 1] > 0.0f)
                crossings.push_back (i + (double) x[i] / ((double) x[i] - (double) x[i + 1]));
        ASSERT_GT (crossings.size(), 10u);
        const double hz = (double) (crossings.size() - 1) / ((crossings.back() - crossings.front()) / 44100.0);
        EXPECT_NEAR (hz, 441.0, 4.41);
    }
}
