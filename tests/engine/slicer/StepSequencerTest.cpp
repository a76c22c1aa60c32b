/*
 * Drives StepSequencer::process block by block through SeqRig and checks when steps fire. It
 * covers free running, starts and host sync, bar conditions including negative bars,
 * probabilities, groove, host loops, banks and unusable host positions. SeqRig keeps the tempo it
 * last passed to setHostTransport. From getPosition after each block it works back to the
 * quarter-note position of every fired event. That lets each test compare fire times with exact
 * grid positions within halfSample. Patterns are set with step(bank, row, step), and the fired
 * event carries the row as its slice.
 */
#include "engine/slicer/StepSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qora;

namespace
{
// The low sixteen bits are set, so all sixteen slots count as active.
constexpr uint32_t allSlots = 0xFFFFu;

/** Half a sample at 120 BPM and 48 kHz, in quarter notes: how far a step may land from its time. */
constexpr double halfSample = 0.5 * 2.0 / 48000.0;

/**
    Runs the sequencer block by block and records which rows fired, at which sample offset of
    their block and at which quarter-note position that sample lies.
*/
struct SeqRig
{
    StepSequencer seq;
    SliceEventList events;
    // process stores the last fired row here; after rows 0 to 3 fire it reads 3.
    std::atomic<int32_t> last { -1 };
    double sampleRate = 48000.0;
    double bpm = 120.0;

    struct Fired { int row; int offset; double at; };

    void host (double ppq, bool playing = true, double tempo = 120.0)
    {
        bpm = tempo;
        seq.setHostTransport (tempo, ppq, playing);
    }

    std::vector<Fired> block (int n, uint32_t slots = allSlots)
    {
        seq.process (n, sampleRate, slots, events, last);
        // q is quarter notes per sample: 120 / 60 / 48000 = 1 / 24000.
        const double q = std::max (bpm, 20.0) / 60.0 / sampleRate;
        // The block's first sample lies n samples before the position reached after the block.
        const double blockStart = seq.getPosition() - n * q;
        std::vector<Fired> fired;
        for (int i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];
            EXPECT_FLOAT_EQ (e.velocity, 0.85f);
            // The event offset must lie inside the block; max(n, 1) still allows offset 0 for a
            // zero-length block.
            EXPECT_TRUE (e.offset >= 0 && e.offset < std::max (n, 1));
            fired.push_back ({ e.slice, e.offset, blockStart + e.offset * q });
        }
        events.clear();
        return fired;
    }

    /** Host-synced blocks from `from` to `to` quarter notes; returns where every step landed. */
    std::vector<double> hostRun (double from, double to, int n = 480)
    {
        std::vector<double> starts;
        // At 480 samples, 120 BPM and 48 kHz a block spans 0.02 quarter notes; 4 to 48 is then
        // 2200 blocks, counted with llround so float division cannot drop one.
        const double beatsPerBlock = n * bpm / 60.0 / sampleRate;
        const auto blocks = (int) std::llround ((to - from) / beatsPerBlock);
        for (int b = 0; b < blocks; ++b)
        {
            // Each block passes the host its exact start position, as a host would.
            host (from + b * beatsPerBlock, true, bpm);
            for (const auto& f : block (n))
                starts.push_back (f.at);
        }
        return starts;
    }
};
} // namespace

TEST (StepSequencer, FreeRunBlockOfOneQuarterFiresFourSteps)
{
    SeqRig rig;
    for (int k = 0; k < 16; ++k)
        rig.seq.step (0, k, k).on = true; // row k fires on step k
    // The host is stopped at 37, yet the sequencer runs free from 0, as getPosition reaching 1.0
    // shows.
    rig.host (37.0, false);
    rig.seq.setPlaying (true);
    EXPECT_EQ (rig.seq.currentStep.load(), 0);

    // 24000 samples is one quarter note, four 16th steps 6000 samples apart: offsets 0, 6000,
    // 12000 and 18000.
    const auto fired = rig.block (24000); // one quarter note at 120 BPM, 48 kHz
    ASSERT_EQ (fired.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fired[(size_t) i].row, i);
        EXPECT_EQ (fired[(size_t) i].offset, i * 6000); // each on its own 16th-note sample
    }
    EXPECT_EQ (rig.seq.currentStep.load(), 3);
    EXPECT_EQ (rig.last.load(), 3);
    EXPECT_DOUBLE_EQ (rig.seq.getPosition(), 1.0);

    // Inactive slots never fire; stopping keeps the position.
    EXPECT_TRUE (rig.block (24000, 0x0u).empty());
    rig.seq.setPlaying (false);
    EXPECT_TRUE (rig.block (24000).empty());
    EXPECT_DOUBLE_EQ (rig.seq.getPosition(), 2.0);
}

TEST (StepSequencer, PlayStartsAtZeroWhenStoppedAndSnapsToTheHost)
{
    SeqRig rig;
    rig.seq.step (0, 2, 0).on = true;
    rig.seq.setPlaying (true);
    // With the host stopped, playback starts at position 0 and step 0 fires in the first block.
    const auto fired = rig.block (64); // host stopped: starts at 0, step 0 at once
    ASSERT_EQ (fired.size(), 1u);
    EXPECT_EQ (fired[0].row, 2);
    EXPECT_EQ (rig.seq.currentStep.load(), 0);

    rig.seq.setPlaying (false);
    // Starting while the host plays at 10.3 takes the host position, which then advances by 64
    // samples.
    rig.host (10.3);
    rig.seq.setPlaying (true);
    rig.block (64);
    EXPECT_NEAR (rig.seq.getPosition(), 10.3 + 64 * 2.0 / 48000.0, 1e-12);
}

TEST (StepSequencer, BarConditionsFollowTheHostBars)
{
    struct Case { StepCondition cond; std::vector<double> fires; };
    // Step 0 lands on each bar line, every 4 quarter notes, so the run from 4 to 48 covers bars 1
    // to 11. Bars 3, 7 and 11 are at 12, 28 and 44. Even bars 2 to 10 are at 8 to 40. Odd bars are
    // at 4 to 44. Bars 4 and 8 are at 16 and 32.
    const std::vector<Case> cases {
        { StepCondition::fill4thBar, { 12.0, 28.0, 44.0 } },
        { StepCondition::every2nd, { 8.0, 16.0, 24.0, 32.0, 40.0 } },
        { StepCondition::not2nd, { 4.0, 12.0, 20.0, 28.0, 36.0, 44.0 } },
        { StepCondition::every4th, { 16.0, 32.0 } },
        { StepCondition::firstBarOnly, { 16.0, 32.0 } },
        { StepCondition::always, { 4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.0, 32.0, 36.0, 40.0, 44.0 } },
    };
    for (const auto& c : cases)
    {
        SeqRig rig;
        rig.seq.step (0, 0, 0).on = true;
        rig.seq.step (0, 0, 0).cond = (uint8_t) c.cond;
        rig.host (4.0);
        rig.seq.setPlaying (true);
        const auto starts = rig.hostRun (4.0, 48.0);
        ASSERT_EQ (starts.size(), c.fires.size()) << (int) c.cond;
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR (starts[i], c.fires[i], halfSample) << (int) c.cond;
    }
}

TEST (StepSequencer, NegativeBarsUseTheSignedRemainder)
{
    struct Case { uint8_t cond; int64_t bar; bool fires; };
    // The test expects each condition to use the bar's signed remainder, so bar −2 counts as even
    // and bar −1 as odd. The out-of-range value 200 is expected to allow the step.
    for (const auto c : { Case { 1, -1, false }, Case { 1, -2, true }, Case { 5, -1, true },
                          Case { 2, -4, true }, Case { 2, -3, false }, Case { 4, -4, true },
                          Case { 3, -1, false }, Case { 3, -5, false }, Case { 3, 7, true },
                          Case { 200, -3, true }, Case { 6, 1, true } })
        EXPECT_EQ (PatternStep::conditionAllows (c.cond, c.bar), c.fires) << (int) c.cond << " " << c.bar;

    // A host pre-roll: step 0 at -4 quarter notes is bar -1, odd, so "Every 2nd" skips it.
    SeqRig rig;
    rig.seq.step (0, 0, 0).on = true;
    rig.seq.step (0, 0, 0).cond = (uint8_t) StepCondition::every2nd;
    // From −8 to 1, step 0 is due at −8 (bar −2), −4 (bar −1) and 0 (bar 0); only the odd bar is
    // skipped.
    rig.host (-8.0);
    rig.seq.setPlaying (true);
    const auto starts = rig.hostRun (-8.0, 1.0);
    ASSERT_EQ (starts.size(), 2u);
    EXPECT_NEAR (starts[0], -8.0, halfSample);
    EXPECT_NEAR (starts[1], 0.0, halfSample);
}

TEST (StepSequencer, ProbabilitiesFireAboutAsOftenAsSet)
{
    struct Case { float prob; double low, high; };
    // At 0.999 and at 1.5 the step is expected in every one of the 400 bars. At 0 it may fire in
    // at most 1 %, and 0.75 must land between 68 % and 82 %.
    for (const auto c : { Case { 0.75f, 0.68, 0.82 }, Case { 0.999f, 1.0, 1.0 }, Case { 1.5f, 1.0, 1.0 },
                          Case { 0.0f, 0.0, 0.01 } })
    {
        SeqRig rig;
        rig.seq.step (0, 0, 0).on = true;
        rig.seq.step (0, 0, 0).prob = c.prob;
        rig.seq.setPlaying (true);
        int fires = 0;
        constexpr int bars = 400;
        for (int bar = 0; bar < bars; ++bar)
            fires += (int) rig.block (96000).size(); // one bar per block
        const double ratio = fires / (double) bars;
        EXPECT_GE (ratio, c.low) << c.prob;
        EXPECT_LE (ratio, c.high) << c.prob;
    }
}

TEST (StepSequencer, GrooveShiftsStepsAcrossTheBarLine)
{
    SeqRig rig;
    rig.seq.step (0, 1, 1).on = true;
    rig.seq.step (0, 0, 0).on = true;
    // Offsets are fractions of a 0.25-quarter-note step: step 1 moves to 0.25 + 0.3 × 0.25 =
    // 0.325, and step 0 moves to −0.075 before each bar line.
    rig.seq.grooveOffsets[1] = 0.3f;
    rig.seq.grooveOffsets[0] = -0.3f;
    rig.seq.grooveOn = true;
    rig.host (0.0);
    rig.seq.setPlaying (true);

    const int n = 48; // 0.002 quarter notes per block
    const double beats = n * 2.0 / 48000.0;
    std::vector<std::pair<int, double>> fired;
    for (int b = 0; b * beats < 4.0; ++b)
    {
        rig.host (b * beats);
        for (const auto& f : rig.block (n))
            fired.push_back ({ f.row, f.at });
    }
    // Step 0 of the first bar is at -0.075 (before the run), step 1 at 0.325, and step 0 of the
    // next bar at 3.925, before the bar line.
    ASSERT_EQ (fired.size(), 2u);
    EXPECT_EQ (fired[0].first, 1);
    EXPECT_NEAR (fired[0].second, 0.325, halfSample);
    EXPECT_EQ (fired[1].first, 0);
    EXPECT_NEAR (fired[1].second, 3.925, halfSample);

    // Groove off: step 1 back on its grid line, at the block's first sample.
    rig.seq.grooveOn = false;
    // At 4.25 the block starts exactly on step 1's grid line, so the step fires at offset 0.
    rig.host (4.25);
    const auto plain = rig.block (n);
    ASSERT_EQ (plain.size(), 1u);
    EXPECT_EQ (plain[0].row, 1);
    EXPECT_EQ (plain[0].offset, 0);
}

TEST (StepSequencer, HostLoopRepeatsTheFirstBar)
{
    SeqRig rig;
    for (int k = 0; k < 16; ++k)
    {
        rig.seq.step (0, k, k).on = true;
        // With every4th only bar 0 is allowed, so the 48 fires show the host's jumps back to 0
        // replay bar 0 each time.
        rig.seq.step (0, k, k).cond = (uint8_t) StepCondition::every4th; // only bar 0 (mod 4)
    }
    rig.seq.setPlaying (true);
    std::vector<int> rows;
    // One 6000-sample block is one 16th step, so each block fires one row.
    const int n = 6000; // 0.25 quarter notes
    for (int loop = 0; loop < 3; ++loop)
        for (int b = 0; b < 16; ++b)
        {
            rig.host (b * 0.25);
            for (const auto& f : rig.block (n))
                rows.push_back (f.row);
        }
    ASSERT_EQ (rows.size(), 48u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i], (int) (i % 16));
}

TEST (StepSequencer, ActiveBankChoosesTheRows)
{
    SeqRig rig;
    rig.seq.step (2, 7, 0).on = true;
    rig.seq.setPlaying (true);
    // Only bank 2 has a step on, so the default bank fires nothing.
    EXPECT_TRUE (rig.block (100).empty());
    rig.seq.setPlaying (false);
    rig.seq.activeBank = 2;
    // The bank is switched while stopped, then playback restarts, and row 7 fires.
    rig.seq.setPlaying (true);
    const auto fired = rig.block (100);
    ASSERT_EQ (fired.size(), 1u);
    EXPECT_EQ (fired[0].row, 7);

    rig.seq.clearAllBanks();
    EXPECT_FALSE (rig.seq.step (2, 7, 0).on.load());
}

TEST (StepSequencer, UnusableHostPositionsFireNothing)
{
    // NaN, infinity and 1e300 cannot be placed on the step grid, so nothing is expected to fire.
    for (const double ppq : { std::nan (""), std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        SeqRig rig;
        rig.seq.step (0, 0, 0).on = true;
        rig.host (ppq);
        rig.seq.setPlaying (true);
        EXPECT_TRUE (rig.block (512).empty()) << ppq;
        rig.host (0.0, false);
        rig.seq.setPlaying (false);
        // Stopping and restarting with the host stopped at 0 plays from position 0 again, and step
        // 0 fires once.
        rig.seq.setPlaying (true);
        EXPECT_EQ (rig.block (512).size(), 1u) << ppq; // recovers at the next start
    }
}
