#include "AnalysisFixtures.h"
#include "engine/slicer/TempoDetector.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qora;

namespace
{
std::vector<int32_t> evenOnsets (int count, int spacing, int first = 0)
{
    std::vector<int32_t> onsets;
    for (int i = 0; i < count; ++i)
        onsets.push_back (first + i * spacing);
    return onsets;
}

void expectFallback (const TempoEstimate& t, const char* what)
{
    EXPECT_EQ (t.bpm, 120.0) << what;
    EXPECT_EQ (t.confidence, 0.0) << what;
    EXPECT_FALSE (t.reliable) << what;
}
} // namespace

TEST (TempoDetector, HistogramOfOnsetsEveryHalfSecond)
{
    const auto h = intervalHistogram (evenOnsets (4, 22050), 44100.0, 0.3, 1.0);
    ASSERT_EQ (h.size(), 141u);
    EXPECT_DOUBLE_EQ (h[40], 3.0);  // three neighbouring intervals of 0.5 s
    EXPECT_DOUBLE_EQ (h[140], 1.0); // two intervals of 1.0 s, weight 1/2 each
    double rest = 0.0;
    for (size_t b = 0; b < h.size(); ++b)
        if (b != 40 && b != 140)
            rest += h[b];
    EXPECT_EQ (rest, 0.0);
}

TEST (TempoDetector, HistogramSkipsShortIntervalsAndStopsAtLongOnes)
{
    // 0.1 s apart: the neighbours are too short, every third one lands on 0.3 s.
    const auto h = intervalHistogram (evenOnsets (12, 4410), 44100.0, 0.3, 1.0);
    ASSERT_EQ (h.size(), 141u);
    EXPECT_NEAR (h[0], 9.0 / 3.0, 1e-12);
    EXPECT_NEAR (h[20], 8.0 / 4.0, 1e-12); // 0.4 s
    EXPECT_TRUE (intervalHistogram ({ 0 }, 44100.0, 0.3, 1.0).empty());
    EXPECT_TRUE (intervalHistogram ({}, 44100.0, 0.3, 1.0).empty());
}

TEST (TempoDetector, WorkedExamplesFromOnsets)
{
    const auto halfSecond = estimateTempoFromOnsets (evenOnsets (8, 22050), 44100.0);
    EXPECT_DOUBLE_EQ (halfSecond.bpm, 120.0);
    EXPECT_TRUE (halfSecond.reliable);

    const auto ninety = estimateTempoFromOnsets (evenOnsets (8, 29400), 44100.0);
    EXPECT_NEAR (ninety.bpm, 60.0 / (0.3 + 73 * 0.005), 1e-9);
    EXPECT_NEAR (ninety.bpm, 90.2, 0.05);
    EXPECT_DOUBLE_EQ (ninety.confidence, 1.0);
    EXPECT_TRUE (ninety.reliable);

    expectFallback (estimateTempoFromOnsets (evenOnsets (3, 22050), 44100.0), "three onsets");
    // Four onsets, all closer than 0.3 s or further than 1.0 s apart: nothing in the histogram.
    expectFallback (estimateTempoFromOnsets ({ 0, 1000, 100000, 200000 }, 44100.0), "no usable interval");
}

TEST (TempoDetector, ResultStaysInsideTheTempoRange)
{
    for (int spacing : { 13230, 13231, 20000, 30000, 40000, 44099, 44100 })
    {
        const auto t = estimateTempoFromOnsets (evenOnsets (16, spacing), 44100.0);
        EXPECT_GE (t.bpm, 60.0) << spacing;
        EXPECT_LE (t.bpm, 200.0) << spacing;
    }
    EXPECT_DOUBLE_EQ (estimateTempoFromOnsets (evenOnsets (8, 13230), 44100.0).bpm, 200.0); // bin 0
    EXPECT_DOUBLE_EQ (estimateTempoFromOnsets (evenOnsets (8, 44100), 44100.0).bpm, 60.0);  // bin 140
}

TEST (TempoDetector, OctaveCorrectionMovesTowardTheUsualRange)
{
    // Hits 0.3 s apart: bin 0 (200 BPM) holds 31, the bin of twice the period (100 BPM) 15, less
    // than 1 / 1.3 of it: the winner stays although it lies above 180 BPM.
    const auto t = estimateTempoFromOnsets (evenOnsets (32, 13230), 44100.0);
    EXPECT_DOUBLE_EQ (t.bpm, 200.0);

    // Intervals of 0.902, 0.902, 0.452, 0.452 s: the 0.9 s bin wins (66.7 BPM, below 70), and the
    // bin of half that period holds more than 1 / 1.3 of its weight: twice the tempo.
    std::vector<int32_t> slow { 0 };
    for (int cycle = 0; cycle < 4; ++cycle)
        for (const int step : { 39778, 39778, 19933, 19933 })
            slow.push_back (slow.back() + step);
    const auto h2 = intervalHistogram (slow, 44100.0, 0.3, 1.0);
    ASSERT_GT (h2[120], h2[30]);
    ASSERT_GE (1.3 * h2[30], h2[120]);
    EXPECT_NEAR (estimateTempoFromOnsets (slow, 44100.0).bpm, 2.0 * 60.0 / 0.9, 1e-9);
    const auto h = intervalHistogram (evenOnsets (32, 13230), 44100.0, 0.3, 1.0);
    EXPECT_DOUBLE_EQ (h[0], 31.0);
    EXPECT_DOUBLE_EQ (h[60], 15.0);

    // Intervals that all differ spread the weight: the estimate is not reliable.
    std::vector<int32_t> spread { 0 };
    for (int i = 1; i < 30; ++i)
        spread.push_back (spread.back() + 13230 + i * 441);
    const auto s = estimateTempoFromOnsets (spread, 44100.0);
    EXPECT_LE (s.confidence, 0.15);
    EXPECT_FALSE (s.reliable);
}

TEST (TempoDetector, ClickLoopsThroughTheOnsetDetector)
{
    // Eight clicks 29400 frames apart in a file of eight such beats: two bars of 4/4 at exactly
    // 90 BPM (the histogram alone would say 90.2, its bin's lower edge). Four bars at 180 explain
    // the clicks as well, so the estimate is not reliable.
    const auto ninety = estimateTempo (test::makeClickTrain (2, 8, 29400, 29400), 44100.0);
    EXPECT_DOUBLE_EQ (ninety.bpm, 90.0);
    EXPECT_GE (ninety.confidence, 0.99);
    EXPECT_FALSE (ninety.reliable);

    // Two bars at 120: the other octaves (60, 240) lie outside 70..180, the reading is clear.
    const auto oneTwenty = estimateTempo (test::makeClickTrain (1, 8, 22050, 22050), 44100.0);
    EXPECT_DOUBLE_EQ (oneTwenty.bpm, 120.0);
    EXPECT_TRUE (oneTwenty.reliable);

    // Clicks that fit no whole number of bars (a 0.37 s spacing in a file that stops 0.2 s after
    // the last): the interval histogram answers.
    const auto odd = estimateTempo (test::makeClickTrain (1, 8, 16317, 8820), 44100.0);
    EXPECT_NEAR (odd.bpm, 60.0 / 0.37, 60.0 / 0.365 - 60.0 / 0.37);

    expectFallback (estimateTempo (test::makeClickTrain (1, 3, 22050, 22050), 44100.0), "three clicks");
}

TEST (TempoDetector, BadInputGivesTheFallback)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto clicks = test::makeClickTrain (1, 8, 22050, 22050);
    juce::AudioBuffer<float> shortClick (1, 1000);
    shortClick.clear();
    shortClick.setSample (0, 10, 1.0f);
    for (const auto& c : test::badAnalysisInputs (clicks, 2, 44100 * 4))
        expectFallback (estimateTempo (c.buffer, c.rate, 60.0, 200.0), c.what);
    struct Case { juce::AudioBuffer<float> buffer; double rate, minBpm, maxBpm; const char* what; };
    const Case cases[] {
        { shortClick, 44100.0, 60.0, 200.0, "shorter than one analysis frame" },
        { clicks, 44100.0, 0.0, 200.0, "zero minimum tempo" },
        { clicks, 44100.0, -60.0, 200.0, "negative minimum tempo" },
        { clicks, 44100.0, 60.0, -200.0, "negative maximum tempo" },
        { clicks, 44100.0, 200.0, 60.0, "inverted range" },
        { clicks, 44100.0, nan, 200.0, "NaN tempo" },
        { clicks, 44100.0, 1.0e-12, 200.0, "absurdly wide range" },
    };
    for (const auto& c : cases)
        expectFallback (estimateTempo (c.buffer, c.rate, c.minBpm, c.maxBpm), c.what);

    EXPECT_TRUE (intervalHistogram ({ 0, 22050, 44100 }, 0.0, 0.3, 1.0).empty());
    EXPECT_TRUE (intervalHistogram ({ 0, 22050, 44100 }, nan, 0.3, 1.0).empty());
    EXPECT_TRUE (intervalHistogram ({ 0, 22050, 44100 }, 44100.0, 1.0, 0.3).empty());
    EXPECT_TRUE (intervalHistogram ({ 0, 22050, 44100 }, 44100.0, 0.3, inf).empty());
    // Descending or repeated onsets are skipped, never looped over forever.
    const auto odd = intervalHistogram ({ 44100, 0, 22050, 22050 }, 44100.0, 0.3, 1.0);
    EXPECT_EQ (odd.size(), 141u);
}

TEST (TempoDetector, IsDeterministic)
{
    const auto noise = test::makeNoise (2, 44100 * 3, 0.3f, 5);
    const auto a = estimateTempo (noise, 44100.0), b = estimateTempo (noise, 44100.0);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.confidence, b.confidence);
}
