#include "AnalysisFixtures.h"
#include "engine/slicer/OnsetDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using qora::detectOnsets;

namespace
{
/** A short decaying noise-like click (deterministic) at `at`. */
void addClick (juce::AudioBuffer<float>& buffer, int at, float amplitude = 0.9f)
{
    uint32_t state = 12345u + (uint32_t) at;
    for (int i = 0; i < 400 && at + i < buffer.getNumSamples(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = ((float) (state >> 8) / 8388608.0f) - 1.0f;
        const float v = amplitude * noise * std::exp (-(float) i / 60.0f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.addSample (c, at + i, v);
    }
}

juce::AudioBuffer<float> silence (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    return b;
}
} // namespace

TEST (OnsetDetector, ClicksEveryHalfSecondAreFoundNearTheirPositions)
{
    const double sr = 44100.0;
    auto buffer = silence (1, 44100);
    const std::vector<int> clicks { 0, 22050 };
    for (const int c : clicks)
        addClick (buffer, c);

    const auto onsets = detectOnsets (buffer, sr, 1.0f, 80.0f);
    // The click at 0 is found where it starts (no frame sees it rise), the one at 0.5 s on its attack.
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_EQ (onsets[0], 0);
    EXPECT_LE (std::abs (onsets[1] - 22050), 16);

    // Four clicks a half second apart in two seconds, the first a little after the start.
    auto longer = silence (2, 88200);
    for (const int c : { 2000, 24050, 46100, 68150 })
        addClick (longer, c);
    const auto found = detectOnsets (longer, sr, 1.0f, 80.0f);
    ASSERT_EQ (found.size(), 4u);
    const int expected[] { 2000, 24050, 46100, 68150 };
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_LE (std::abs (found[i] - expected[i]), 16) << i;
        if (i > 0)
        {
            EXPECT_GT (found[i], found[i - 1]);
        }
    }
}

// A one-second loop (what rings past its end sounds again at its start) that starts with a hit
// has an onset where the hit starts; one whose start is only the continuation of its end (a
// tail ringing across the loop point, a steady noise, a hit just before the end) has none there.
TEST (OnsetDetector, TheStartOfALoopIsAnOnsetOnlyWhenAHitStartsThere)
{
    const double sr = 44100.0;
    constexpr int length = 44100;
    struct Case { int hitAt; int ringFrom; bool steadyNoise; int lateClickAt; int expectedFirst; const char* what; };
    const Case cases[] {
        { 0, -1, false, -1, 0, "hit on the first sample" },
        { 64, -1, false, -1, 64, "hit 1.5 ms in" },
        { 0, 30000, false, -1, 0, "hit at 0 over a ring from the loop's end" },
        { -1, 30000, false, -1, -1, "only the ring from the loop's end" },
        { -1, -1, true, -1, -1, "a steady hiss throughout" },
        { -1, -1, false, length - 200, -1, "a click 200 samples before the loop's end" },
    };
    for (const auto& c : cases)
    {
        // Twice the loop's length, then the second pass kept: what rings past the end comes back.
        juce::AudioBuffer<float> twice (2, 2 * length);
        twice.clear();
        for (int pass = 0; pass < 2; ++pass)
        {
            const int offset = pass * length;
            if (c.ringFrom >= 0) // a low ring that lasts most of a second
                for (int i = 0; c.ringFrom + offset + i < 2 * length; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        twice.addSample (ch, c.ringFrom + offset + i, 0.3f * std::sin (0.02f * (float) i) * std::exp (-(float) i / 20000.0f));
            for (const int at : { c.hitAt, c.lateClickAt, 11025, 22050, 33075 })
                if (at >= 0)
                    addClick (twice, offset + at);
        }
        if (c.steadyNoise) // a steady hiss
        {
            const auto noise = qora::test::makeNoise (2, 2 * length, 0.1f);
            for (int ch = 0; ch < 2; ++ch)
                twice.addFrom (ch, 0, noise, ch, 0, 2 * length);
        }
        juce::AudioBuffer<float> loop (2, length);
        for (int ch = 0; ch < 2; ++ch)
            loop.copyFrom (ch, 0, twice, ch, length, length);

        const auto onsets = detectOnsets (loop, sr, 1.0f, 80.0f);
        ASSERT_FALSE (onsets.empty()) << c.what;
        if (c.expectedFirst >= 0)
            EXPECT_LE (std::abs (onsets[0] - c.expectedFirst), 16) << c.what;
        else
            EXPECT_GT (onsets[0], 1000) << c.what << ": " << onsets[0];
    }
}

TEST (OnsetDetector, HitsCloserThanTheGapKeepOnlyTheFirst)
{
    const double sr = 44100.0;
    auto buffer = silence (1, 44100);
    addClick (buffer, 10000);
    addClick (buffer, 10000 + (int) (0.050 * sr));
    addClick (buffer, 30000);

    const auto onsets = detectOnsets (buffer, sr, 1.0f, 80.0f);
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_LE (std::abs (onsets[0] - 10000), 16);
    EXPECT_LE (std::abs (onsets[1] - 30000), 16);

    // With a 20 ms gap both close hits are reported.
    EXPECT_EQ (detectOnsets (buffer, sr, 1.0f, 20.0f).size(), 3u);
}

TEST (OnsetDetector, CancellingStereoShortAndSilentInputsYieldNothing)
{
    auto cancelling = silence (2, 44100);
    for (const int c : { 5000, 20000, 35000 })
        addClick (cancelling, c);
    cancelling.applyGain (1, 0, cancelling.getNumSamples(), -1.0f);
    // The same clicks on one channel alone are found, so the cancellation is what hides them.
    juce::AudioBuffer<float> left (1, cancelling.getNumSamples());
    left.copyFrom (0, 0, cancelling, 0, 0, cancelling.getNumSamples());
    ASSERT_EQ (detectOnsets (left, 44100.0, 1.0f, 80.0f).size(), 3u);

    struct Case { const char* name; juce::AudioBuffer<float> buffer; };
    auto shortOne = silence (1, 1000);
    addClick (shortOne, 100);
    Case cases[] { { "cancelling", cancelling }, { "short", shortOne }, { "silent", silence (2, 44100) },
                   { "empty", silence (2, 0) }, { "exactly one frame", silence (1, 1024) } };
    for (auto& c : cases)
        EXPECT_TRUE (detectOnsets (c.buffer, 44100.0, 1.0f, 80.0f).empty()) << c.name;
}

TEST (OnsetDetector, PositionsAreTheAttacksStarts)
{
    // Clicks starting anywhere within an analysis hop are placed on their first samples (to
    // within one 16-sample block of the attack envelope), not on a frame's centre.
    for (const int at : { 2048, 2100, 2222, 2303 })
    {
        auto buffer = silence (1, 8192);
        addClick (buffer, at);
        const auto onsets = detectOnsets (buffer, 44100.0, 1.0f, 80.0f);
        ASSERT_EQ (onsets.size(), 1u) << at;
        EXPECT_GE (onsets[0], at - 16) << at;
        EXPECT_LE (onsets[0], at + 16) << at;
    }
}

TEST (OnsetDetector, QuietHitsBetweenLoudOnesAreFoundOnTheirAttacks)
{
    // Loud low kicks every half second, and quiet clicks 0.25 s after each while the kick still
    // rings: every hit is found, each where it starts.
    const double sr = 44100.0;
    auto buffer = silence (1, 4 * 44100);
    std::vector<int> expected;
    for (int k = 0; k < 8; ++k)
    {
        const int kick = 1000 + k * 22050;
        for (int i = 0; kick + i < buffer.getNumSamples() && i < 22050; ++i)
            buffer.addSample (0, kick + i, 0.9f * std::sin (2.0f * 3.14159265f * 60.0f * (float) i / 44100.0f)
                                                * std::exp (-(float) i / 4000.0f));
        addClick (buffer, kick + 11025, 0.08f);
        expected.push_back (kick);
        expected.push_back (kick + 11025);
    }
    const auto onsets = detectOnsets (buffer, sr, 1.0f, 80.0f);
    ASSERT_EQ (onsets.size(), expected.size()) << ::testing::PrintToString (onsets);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_LE (std::abs (onsets[i] - expected[i]), 44) << i; // 1 ms
}
