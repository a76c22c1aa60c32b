#include "engine/slicer/Wsola.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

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
            EXPECT_LE (peak, 1.0f); // no guard sample (100) was read
            // The level is the input's throughout (a tone keeps its RMS when stretched), not
            // half or twice of it, and it lasts up to the end.
            const int len = (int) out.size();
            const double inputRms = rms (data.data() + guard, 0, n);
            EXPECT_NEAR (rms (out.data(), len / 10, len), inputRms, 0.05 * inputRms);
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

namespace
{
/** The material of a decaying test hit. */
enum class Hit
{
    tom,   // three decaying partials
    snare, // a noise burst over a little tone
    kick   // two low partials
};

/** A decaying hit of n frames that falls by 30 dB over its length. */
std::vector<float> decayingHit (int n, Hit kind)
{
    std::vector<float> x ((size_t) n);
    juce::Random random (99);
    const double k = std::log (std::pow (10.0, 30.0 / 20.0)) / n; // 30 dB over the slice
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < n; ++i)
    {
        const double env = 0.8 * std::exp (-k * i);
        const double t = i / 44100.0;
        const double tone = 0.6 * std::sin (twoPi * 180.0 * t) + 0.3 * std::sin (twoPi * 317.0 * t)
                            + 0.1 * std::sin (twoPi * 521.0 * t);
        double v = tone;
        if (kind == Hit::snare)
            v = (random.nextDouble() * 2.0 - 1.0) * 0.8 + 0.2 * tone;
        else if (kind == Hit::kick)
            v = 0.7 * std::sin (twoPi * 62.0 * t) + 0.3 * std::sin (twoPi * 97.0 * t);
        x[(size_t) i] = (float) (env * v);
    }
    return x;
}

double db (double v) { return 20.0 * std::log10 (std::max (v, 1e-12)); }
} // namespace

TEST (Wsola, ShortDecayingSlicesKeepTheirEnvelope)
{
    // Slices of 2000-6000 frames (a hit at 44.1 kHz) falling by 30 dB: the stretched slice's
    // last fifth keeps the level of the input's last fifth (the same part of the hit, scaled in
    // time) within 1 dB. With frames as long as the slice every frame carried the opening into
    // the tail, 7 dB too loud on average over the tom and snare cases and up to 15 dB; frames
    // of a quarter of the slice alone still left up to 5 dB on those and 20 dB on the kick (held
    // end frames carrying earlier input into the tail, noise and low partials losing level where
    // frames overlap out of phase).
    double sum = 0.0;
    int cases = 0;
    for (const int n : { 2000, 2500, 3000, 4000, 6000 })
        for (const Hit kind : { Hit::tom, Hit::snare, Hit::kick })
            for (const double factor : { 0.8, 1.25, 1.5, 2.0 })
            {
                SCOPED_TRACE (testing::Message() << n << " frames, hit " << (int) kind << ", x" << factor);
                const auto x = decayingHit (n, kind);
                const auto out = wsola (x.data(), n, factor, settings, hann);
                const int len = (int) out.size();
                ASSERT_EQ (len, (int) std::llround (factor * n));
                // The tail: the last fifth, and at least 720 frames (a period of the kick's lowest
                // partial, two of the tom's beating partials): over less, a level depends on where
                // in those cycles the window starts, in the input and in the output alike.
                const int tail = std::max (n / 5, 720);
                const double in = db (rms (x.data(), n - tail, n));
                const double got = db (rms (out.data(), len - (int) std::lround (tail * factor), len));
                EXPECT_NEAR (got, in, 1.0);
                // The opening too: the hit does not lose its attack.
                EXPECT_NEAR (db (rms (out.data(), 0, len / 5)), db (rms (x.data(), 0, n / 5)), 1.0);
                sum += std::abs (got - in);
                ++cases;
            }
    EXPECT_LT (sum / cases, 0.5);
}

TEST (Wsola, StereoChannelsAreCutAtTheSamePlaces)
{
    // Different material on each side (a tone on the left, noise on the right) and the same
    // clicks on both: every click comes out at the same frame on both sides, and each side
    // keeps its own material.
    const int frames = 3 * 44100;
    juce::AudioBuffer<float> stereo (2, frames);
    juce::Random random (5);
    for (int i = 0; i < frames; ++i)
    {
        stereo.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0));
        stereo.setSample (1, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    }
    std::vector<int> clicks;
    for (int at = 5000; at < frames - 5000; at += 11025)
    {
        clicks.push_back (at);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 40; ++k)
                stereo.setSample (c, at + k, 0.95f * (1.0f - k / 40.0f));
    }

    for (const double factor : { 1.25, 0.8 })
    {
        SCOPED_TRACE (factor);
        const auto out = stretchRegion (stereo, 0, frames, factor, settings, hann);
        ASSERT_EQ (out.getNumSamples(), (int) std::lround (factor * frames));
        // Two threads sharing the pieces give the same result, sample for sample.
        const auto shared = stretchRegion (stereo, 0, frames, factor, settings, hann, nullptr, 2);
        ASSERT_EQ (shared.getNumSamples(), out.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (out.getReadPointer (c), out.getReadPointer (c) + out.getNumSamples(),
                                     shared.getReadPointer (c)));
        // Where each side is loudest around each click: the two sides' peaks keep their
        // distance in the input (the backgrounds differ, so it need not be zero) to the frame.
        const auto loudestNear = [] (const juce::AudioBuffer<float>& b, int c, int centre, float& best) {
            int peak = 0;
            best = 0.0f;
            for (int i = std::max (0, centre - 3000); i < std::min (b.getNumSamples(), centre + 3000); ++i)
                if (std::abs (b.getSample (c, i)) > best)
                {
                    best = std::abs (b.getSample (c, i));
                    peak = i;
                }
            return peak;
        };
        for (const int at : clicks)
        {
            const int centre = (int) std::lround (at * factor);
            int peak[2] = { 0, 0 }, inPeak[2] = { 0, 0 };
            for (int c = 0; c < 2; ++c)
            {
                float best = 0.0f, inBest = 0.0f;
                peak[c] = loudestNear (out, c, centre, best);
                inPeak[c] = loudestNear (stereo, c, at, inBest);
                EXPECT_GT (best, 0.3f) << "click at " << at << " lost on channel " << c;
            }
            EXPECT_LE (std::abs ((peak[0] - peak[1]) - (inPeak[0] - inPeak[1])), 1) << "click at " << at;
            // Each click lands where its scaled time says, within a millisecond.
            EXPECT_NEAR (peak[0], std::lround (inPeak[0] * factor), 44) << "click at " << at;
        }
        // The left side stays a 220 Hz tone (no noise from the right leaked in).
        const float* left = out.getReadPointer (0);
        int crossings = 0;
        const int from = clicks[0] * factor + 2000, to = from + 8000;
        for (int i = from; i < to; ++i)
            crossings += left[i - 1] < 0.0f && left[i] >= 0.0f ? 1 : 0;
        EXPECT_NEAR (crossings * 44100.0 / (to - from), 220.0, 12.0);
    }
}

TEST (Wsola, SwellsOfAChordAreNoAttacks)
{
    // Three seconds of a beating chord over a low bass note: its level swells by 6 dB and more
    // from one 64-sample block to the next, and nothing in it is an attack. A cut there would
    // show as a jump from one sample to the next larger than any the chord makes.
    const int frames = 3 * 44100;
    juce::AudioBuffer<float> chord (2, frames);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / 44100.0;
        const auto v = (float) (0.15 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t))
                                + 0.3 * std::sin (twoPi * 55.0 * t));
        chord.setSample (0, i, v);
        chord.setSample (1, i, v);
    }
    const auto largestStep = [] (const float* x, int n) {
        float step = 0.0f;
        for (int i = 1; i < n; ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    };
    const float inStep = largestStep (chord.getReadPointer (0), frames);
    for (const double factor : { 1.25, 0.8 })
    {
        SCOPED_TRACE (factor);
        const auto out = stretchRegion (chord, 0, frames, factor, settings, hann);
        EXPECT_LE (largestStep (out.getReadPointer (0), out.getNumSamples()), 1.25f * inStep);
    }
}
