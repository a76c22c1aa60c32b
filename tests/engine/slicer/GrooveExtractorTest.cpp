#include "AnalysisFixtures.h"
#include "engine/slicer/GrooveExtractor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qora;

namespace
{
void expectEmpty (const GrooveTemplate& g, const char* what)
{
    for (auto v : g.offsets)
        EXPECT_EQ (v, 0.0f) << what;
    EXPECT_EQ (g.stepsWithOnsets, 0) << what;
    EXPECT_EQ (g.meanAbsDeviation, 0.0f) << what;
    EXPECT_FALSE (g.isUsable()) << what;
}
} // namespace

TEST (GrooveExtractor, EighthNotesTenMillisecondsLate)
{
    std::vector<int32_t> onsets;
    for (int eighth = 0; eighth < 8; ++eighth)
        onsets.push_back (eighth * 11025 + 441); // 120 BPM at 44.1 kHz: an 8th is 11025 frames
    const auto g = grooveFromOnsets (onsets, 44100.0, 120.0);
    for (int s = 0; s < 16; ++s)
        EXPECT_NEAR (g.offsets[(size_t) s], s % 2 == 0 ? 0.08f : 0.0f, 1e-6f) << s;
    EXPECT_EQ (g.stepsWithOnsets, 8);
    EXPECT_NEAR (g.meanAbsDeviation, 0.08f, 1e-6f);
    EXPECT_TRUE (g.isUsable());
}

TEST (GrooveExtractor, CaptureWindowAndFolding)
{
    // 120 BPM at 48 kHz: a 16th is exactly 6000 frames.
    // Exactly halfway between two grid lines (0.5 of a 16th): ignored.
    expectEmpty (grooveFromOnsets ({ 3000, 9000 }, 48000.0, 120.0), "halfway");

    // 0.445 of a 16th early still counts (onto the next step); a later bar folds onto the same step.
    const auto g = grooveFromOnsets ({ 3330, 6000 * 17 + 600 }, 48000.0, 120.0);
    EXPECT_NEAR (g.offsets[1], (-0.445f + 0.1f) / 2.0f, 1e-6f);
    EXPECT_EQ (g.stepsWithOnsets, 1);
    EXPECT_NEAR (g.meanAbsDeviation, 0.1725f, 1e-6f);

    // Hits only on steps 0 and 8: two steps, not enough to apply.
    const auto sparse = grooveFromOnsets ({ 0, 48000, 96000, 144000 }, 48000.0, 120.0);
    EXPECT_EQ (sparse.stepsWithOnsets, 2);
    EXPECT_FALSE (sparse.isUsable());
}

TEST (GrooveExtractor, MeansAreClampedButTheDeviationIsNot)
{
    std::array<double, 16> sums {};
    std::array<int, 16> counts {};
    sums[3] = 0.47;
    counts[3] = 1;
    sums[5] = -1.0; // two onsets averaging -0.5
    counts[5] = 2;
    const auto g = summariseGroove (sums, counts);
    EXPECT_FLOAT_EQ (g.offsets[3], 0.45f);
    EXPECT_FLOAT_EQ (g.offsets[5], -0.45f);
    EXPECT_EQ (g.stepsWithOnsets, 2);
    EXPECT_FLOAT_EQ (g.meanAbsDeviation, (0.47f + 0.5f) / 2.0f);
}

TEST (GrooveExtractor, ClickLoopThroughTheOnsetDetector)
{
    // Sixteenths at 120 BPM, 44.1 kHz, for two bars: every step gets onsets, all close to the grid.
    const auto loop = test::makeClickTrain (2, 32, 5512, 5512);
    const auto g = extractGroove (loop, 44100.0, 120.0);
    EXPECT_EQ (g.stepsWithOnsets, 16);
    EXPECT_TRUE (g.isUsable());
    for (auto v : g.offsets)
    {
        EXPECT_GE (v, -0.45f);
        EXPECT_LE (v, 0.45f);
    }
    // Frame-centre positions lie up to about a hop and a half after the click.
    EXPECT_LT (g.meanAbsDeviation, 0.2f);
}

TEST (GrooveExtractor, BadInputGivesAnEmptyTemplate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto loop = test::makeClickTrain (1, 16, 5512, 5512);
    for (const auto& c : test::badAnalysisInputs (loop))
        expectEmpty (extractGroove (c.buffer, c.rate, 120.0), c.what);
    struct Case { double bpm; const char* what; };
    for (const auto& c : { Case { 0.0, "zero tempo" }, Case { -120.0, "negative tempo" }, Case { nan, "NaN tempo" },
                           Case { inf, "infinite tempo" } })
        expectEmpty (extractGroove (loop, 44100.0, c.bpm), c.what);
    expectEmpty (grooveFromOnsets ({}, 44100.0, 120.0), "no onsets");
    expectEmpty (grooveFromOnsets ({ 441, 11466 }, 44100.0, -1.0), "negative tempo");
}
