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
    // The click at 0 peaks in frame 0, which is never a candidate (first and last frames are
    // excluded); the one at 0.5 s is found within a hop plus half a frame.
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_LE (std::abs (onsets[0] - 22050), 256 + 512);

    // Four clicks a half second apart in two seconds, the first a little after the start.
    auto longer = silence (2, 88200);
    for (const int c : { 2000, 24050, 46100, 68150 })
        addClick (longer, c);
    const auto found = detectOnsets (longer, sr, 1.0f, 80.0f);
    ASSERT_EQ (found.size(), 4u);
    const int expected[] { 2000, 24050, 46100, 68150 };
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_LE (std::abs (found[i] - expected[i]), 256 + 512) << i;
        if (i > 0)
        {
            EXPECT_GT (found[i], found[i - 1]);
        }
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
    EXPECT_LE (std::abs (onsets[0] - 10000), 256 + 512);
    EXPECT_LE (std::abs (onsets[1] - 30000), 256 + 512);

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

TEST (OnsetDetector, PositionsAreFrameCentresClampedIntoTheBuffer)
{
    // One click that starts a frame or so in: its peak frame j maps to (j + 2) * 256.
    auto buffer = silence (1, 8192);
    addClick (buffer, 2048);
    const auto onsets = detectOnsets (buffer, 44100.0, 1.0f, 80.0f);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_EQ (onsets[0] % 256, 0);
    EXPECT_GE (onsets[0], 0);
    EXPECT_LT (onsets[0], 8192);
    EXPECT_LE (std::abs (onsets[0] - 2048), 256 + 512);
}
