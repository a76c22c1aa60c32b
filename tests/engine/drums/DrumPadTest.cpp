/*
 * Tests a drum pad's sample slots and a kit's pads. It covers loading and adding variations
 * through the kit or the pad, and refusing unreadable, truncated or missing files without touching
 * the slots already held. It also covers the eight-variation cap, sequential and seeded random
 * round-robin picks, parameter snapshots, kit defaults, and that slot queries from another thread
 * never leave a pick empty. Most tests build a pad through PadWithSlots, whose slot k holds the
 * constant level (k + 1) / 10, so pickSlot can tell from the first sample value which slot a pick
 * returned.
 */
#include "DrumTestKit.h"
#include "engine/drums/DrumKit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qora;
using qora::test::TempFolder;

namespace
{
/** Which slot a pick returned: slot k's file holds the constant (k + 1) / 10. */
int pickSlot (DrumPad& pad)
{
    // pickSample writes the slot's sample rate into this out parameter; only the returned buffer
    // is used here.
    double rate = 0.0;
    const auto b = pad.pickSample (rate);
    // No sample to pick gives -1, which the cleared-pad check below relies on.
    if (b == nullptr)
        return -1;
    // Slot 2 holds 0.3: 0.3 * 10 = 3, lround gives 3 even if the float product lands at 2.9999,
    // and minus 1 gives slot 2.
    return (int) std::lround (b->getSample (0, 0) * 10.0f) - 1;
}

// A kit plus its pad 0 holding `count` slots, with the WAVs in a temp folder that outlives the kit
// because it is declared first and destroyed last.
struct PadWithSlots
{
    TempFolder tmp;
    DrumKit kit;
    // Bound during member initialisation, which runs in declaration order, so kit already exists
    // here.
    DrumPad& pad = kit.getPad (0);

    explicit PadWithSlots (int count)
    {
        for (int k = 0; k < count; ++k)
            add (k);
    }
    // Slot k gets file v<k>.wav at level (k + 1) / 10.
    void add (int k)
    {
        const auto f = qora::test::writeConstant (tmp, "v" + juce::String (k) + ".wav", (float) (k + 1) / 10.0f, 64);
        // Slot 0 goes through loadSample and later slots through addVariation. A failed
        // ASSERT_TRUE in this void helper returns only from add, not from the calling test.
        ASSERT_TRUE (k == 0 ? kit.loadSample (0, f) : kit.addVariation (0, f));
    }
};

// The test's own xorshift step with shifts 13, 17 and 5. It updates x in place, so successive
// calls continue the sequence the pads are expected to follow.
uint32_t xorshift (uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

// Loading pad 3 keeps both channels, the 480 frames and the 48 kHz rate. The slot name is the file
// name without its extension, and out-of-range queries and pad indices return empty values or
// false.
TEST (DrumPad, LoadsKeepChannelsRateAndNamesAndQueriesGuardTheirIndex)
{
    TempFolder tmp;
    DrumKit kit;
    const auto f = qora::test::writeShape (tmp, "stereo48.wav", 480, [] (int i) { return (float) i / 480.0f; }, 48000.0, 2);
    qora::test::LogCapture log;
    ASSERT_TRUE (kit.loadSample (3, f));
    auto& pad = kit.getPad (3);
    EXPECT_EQ (pad.getSampleCount(), 1);
    EXPECT_TRUE (pad.hasSample());
    EXPECT_EQ (pad.getSampleName (0), "stereo48");
    EXPECT_EQ (pad.getSampleFile (0), f);
    // Slot 1 is past the single slot and -1 is below slot 0, so both queries fall back to an empty
    // name and a default File.
    EXPECT_EQ (pad.getSampleName (1), "");
    EXPECT_EQ (pad.getSampleFile (-1), juce::File());
    // The load is logged at info level with the slot, file name, channels, frames and rate.
    EXPECT_TRUE (log.contains (spdlog::level::info, "DrumPad: slot 0 ← 'stereo48.wav' (2 ch, 480 smp, 48000 Hz)"));

    double rate = 0.0;
    const auto b = pad.pickSample (rate);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (b->getNumChannels(), 2);
    EXPECT_EQ (b->getNumSamples(), 480);

    // The kit has pads 0 to 15, as the defaults test shows, so pad 16 and pad -1 are refused.
    EXPECT_FALSE (kit.loadSample (16, f));
    EXPECT_FALSE (kit.addVariation (-1, f));
}

TEST (DrumPad, UnreadableFileChangesNothing)
{
    PadWithSlots p (3);
    const auto junk = p.tmp.file ("junk.wav");
    junk.replaceWithText ("this is not audio at all");
    const auto truncated = p.tmp.file ("truncated.wav");
    {
        juce::MemoryBlock head;
        p.tmp.file ("v0.wav").loadFileAsData (head);
        // Only the first 30 bytes of a good file, so the header itself is incomplete.
        truncated.replaceWithData (head.getData(), 30); // the RIFF header cut short
    }

    qora::test::LogCapture log;
    // This call goes to the pad directly with the kit's format manager, so the kit-level index
    // checks play no part.
    EXPECT_FALSE (p.pad.addVariation (junk, p.kit.getFormatManager()));
    EXPECT_EQ (p.pad.getSampleCount(), 3);
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumPad: cannot read '" + junk.getFullPathName().toStdString() + "'"));

    // A failed replacement keeps the three variations the user had.
    EXPECT_FALSE (p.pad.loadSample (truncated, p.kit.getFormatManager()));
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumPad: cannot read '" + truncated.getFullPathName().toStdString() + "'"));
    EXPECT_EQ (p.pad.getSampleCount(), 3);
    // A fresh sequential counter picks slot 0, and level 0.1 shows the original first variation is
    // still in place.
    EXPECT_EQ (pickSlot (p.pad), 0);

    const auto shortTail = p.tmp.file ("short-tail.wav"); // only the last frames missing
    {
        juce::MemoryBlock whole;
        p.tmp.file ("v1.wav").loadFileAsData (whole);
        // Dropping the last 8 bytes leaves the header whole but the data short; this is refused as
        // well.
        shortTail.replaceWithData (whole.getData(), whole.getSize() - 8);
    }
    EXPECT_FALSE (p.pad.loadSample (shortTail, p.kit.getFormatManager()));
    EXPECT_EQ (p.pad.getSampleCount(), 3);

    // A missing file fails the same way, and its name shows up in an error line.
    EXPECT_FALSE (p.pad.loadSample (p.tmp.file ("missing.wav"), p.kit.getFormatManager()));
    EXPECT_TRUE (log.contains (spdlog::level::err, "missing.wav"));
    EXPECT_EQ (p.pad.getSampleCount(), 3);
}

TEST (DrumPad, NinthVariationIsRefusedWithAWarning)
{
    // Eight slots fill the pad.
    PadWithSlots p (8);
    qora::test::LogCapture log;
    const auto extra = qora::test::writeConstant (p.tmp, "ninth.wav", 0.9f, 64);
    EXPECT_FALSE (p.pad.addVariation (extra, p.kit.getFormatManager()));
    EXPECT_EQ (p.pad.getSampleCount(), 8);
    // The refusal is a warning naming the file, not an error.
    EXPECT_TRUE (log.contains (spdlog::level::warn, "DrumPad: max 8 variations reached; ignoring 'ninth.wav'"));
}

TEST (DrumPad, SequentialRoundRobinContinuesAfterAnAddedVariation)
{
    PadWithSlots p (3);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back (pickSlot (p.pad));
    // Five picks over three slots wrap once, leaving the counter at 2.
    EXPECT_EQ (seen, (std::vector<int> { 0, 1, 2, 0, 1 }));

    p.add (3); // counter stays at 2
    seen.clear();
    for (int i = 0; i < 5; ++i)
        seen.push_back (pickSlot (p.pad));
    // Adding a slot does not reset the counter, so picks go on from 2 over four slots: 2, 3, 0, 1,
    // 2.
    EXPECT_EQ (seen, (std::vector<int> { 2, 3, 0, 1, 2 }));

    p.pad.clearSamples();
    EXPECT_EQ (p.pad.getSampleCount(), 0);
    // Clearing empties every slot, and a pick on an empty pad returns nothing.
    EXPECT_EQ (pickSlot (p.pad), -1);
}

TEST (DrumPad, RandomModesFollowTheSeededXorshiftAndSkipItForOneVariation)
{
    for (auto mode : { RoundRobinMode::random, RoundRobinMode::randomNoRepeat })
    {
        // With one slot, either random mode must return slot 0 without drawing from the generator.
        PadWithSlots p (1);
        p.pad.setRoundRobinMode (mode);
        EXPECT_EQ (p.pad.getParams().rrMode, mode);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (pickSlot (p.pad), 0);

        for (int k = 1; k < 3; ++k)
            p.add (k);

        // The generator was not advanced by the single-variation picks.
        uint32_t x = 0xABCD1234u;
        // -1 matches no slot, so the first pick is never redrawn.
        int last = -1;
        for (int i = 0; i < 200; ++i)
        {
            // Each pick starts with a draw taken modulo the slot count, 3.
            int expected = (int) (xorshift (x) % 3u);
            if (mode == RoundRobinMode::randomNoRepeat)
            {
                // No-repeat mode redraws while the draw equals the previous pick, for at most
                // eight draws in all; after that the repeat stands.
                for (int draw = 1; draw < 8 && expected == last; ++draw)
                    expected = (int) (xorshift (x) % 3u);
                last = expected;
            }
            // ASSERT stops at the first mismatch, so one divergence does not produce 200 failures.
            ASSERT_EQ (pickSlot (p.pad), expected) << "pick " << i;
        }
    }
}

TEST (DrumPad, RandomNoRepeatWithTwoVariationsAlternatesAndPadsShareTheSeed)
{
    // Two pads in separate kits with the same two slots.
    PadWithSlots a (2), b (2);
    a.pad.setRoundRobinMode (RoundRobinMode::randomNoRepeat);
    b.pad.setRoundRobinMode (RoundRobinMode::randomNoRepeat);
    int previous = -1, repeats = 0;
    for (int i = 0; i < 100; ++i)
    {
        const int s = pickSlot (a.pad);
        // Both pads pick the same slot every time, so their generators start from the same seed.
        EXPECT_EQ (s, pickSlot (b.pad));
        // Counts picks equal to the one before.
        repeats += s == previous ? 1 : 0;
        previous = s;
    }
    EXPECT_LE (repeats, 1); // only when 8 draws in a row hit the previous one
}

TEST (DrumPad, SetParamsPublishesTheSnapshot)
{
    DrumKit kit;
    auto& pad = kit.getPad (5);
    auto p = pad.getParams();
    p.volume = 0.25f;
    p.pan = -0.5f;
    p.chokeGroup = 3;
    p.playbackMode = PlaybackMode::loop;
    p.velocityCurve = VelocityCurve::exponential;
    p.saturation.enabled = true;
    p.sendB = 0.4f;
    p.rrMode = RoundRobinMode::random;
    // setParams stores the edited copy, and getSnapshot must reflect it.
    pad.setParams (p);

    const auto s = pad.getSnapshot();
    EXPECT_EQ (s.volume, 0.25f);
    EXPECT_EQ (s.pan, -0.5f);
    EXPECT_EQ (s.chokeGroup, 3);
    EXPECT_EQ (s.playbackMode, PlaybackMode::loop);
    EXPECT_EQ (s.velocityCurve, VelocityCurve::exponential);
    // The record's saturation.enabled shows up as satEnabled in the snapshot.
    EXPECT_TRUE (s.satEnabled);
    // Compression was never switched on, so it keeps its default.
    EXPECT_FALSE (s.compEnabled);
    EXPECT_EQ (s.sendB, 0.4f);
    // Pad 5's default note is 51, matching index 5 ("Ride") in the defaults table of the next
    // test.
    EXPECT_EQ (s.midiNote, 51);
    EXPECT_EQ (pad.getParams().rrMode, RoundRobinMode::random);
}

TEST (DrumKit, ResetToDefaultsKeepsSamplesAndNewKitClearsThem)
{
    TempFolder tmp;
    DrumKit kit;
    const auto f = qora::test::writeConstant (tmp, "a.wav", 0.5f, 64);
    ASSERT_TRUE (kit.loadSample (1, f));
    auto p = kit.getPad (1).getParams();
    p.name = "Changed";
    p.volume = 0.1f;
    kit.getPad (1).setParams (p);

    // Restores every pad's name, note and volume while keeping pad 1's loaded sample.
    kit.resetToDefaults();
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 1);
    // The default name and MIDI note for pads 0 to 15 in order.
    const std::vector<std::pair<std::string, int>> expected {
        { "Kick", 36 }, { "Snare", 38 }, { "Closed HH", 42 }, { "Open HH", 46 }, { "Crash", 49 }, { "Ride", 51 },
        { "Hi Tom", 48 }, { "Mid Tom", 45 }, { "Floor Tom", 41 }, { "Rim", 37 }, { "Clap", 39 }, { "High Tom 2", 50 },
        { "Pedal HH", 44 }, { "Floor Tom 2", 43 }, { "Crash 2", 57 }, { "Ride 2", 59 },
    };
    for (int i = 0; i < 16; ++i)
    {
        const auto q = kit.getPad (i).getParams();
        EXPECT_EQ (q.name, expected[(size_t) i].first);
        EXPECT_EQ (q.midiNote, expected[(size_t) i].second);
        EXPECT_EQ (q.volume, 1.0f);
    }
    EXPECT_EQ (kit.getPad (0).getParams().colour, 0xFF6666u);
    EXPECT_EQ (kit.getPad (15).getParams().colour, 0x332222u);

    // newKit clears the samples too and also brings back the default names.
    kit.newKit();
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 0);
    EXPECT_EQ (kit.getPad (1).getParams().name, "Snare");
}

TEST (DrumPad, SlotQueriesNeverCostAHit)
{
    // Saving, undo and the display read the slots while the audio thread picks; a pick only
    // try-locks the samples, so the queries must not hold that lock.
    DrumPad pad;
    for (int k = 0; k < DrumPad::maxVariations; ++k)
    {
        // A one-channel, 64-frame buffer at 48 kHz for every slot.
        PadSample s { std::make_shared<SampleBuffer> (1, 64), 48000.0f, 1000 };
        const juce::File file ("/tmp/v" + juce::String (k) + ".wav");
        // Slot k covers velocities 1 + 15k to 15 + 15k: slot 0 takes 1–15 and slot 7 takes
        // 106–120.
        ASSERT_TRUE (k == 0 ? pad.loadSample (file, s, { 1 + 15 * k, 15 + 15 * k }) : pad.addVariation (file, s, { 1 + 15 * k, 15 + 15 * k }));
    }
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    // Calls every slot query over and over until the hit loop ends.
    std::thread reader ([&] {
        while (! done)
        {
            for (int slot = 0; slot < DrumPad::maxVariations; ++slot)
                (void) (pad.getSampleFile (slot).getFileName().length() + pad.getSlotLayer (slot).lo + pad.getSlotFileBytes (slot)
                        + pad.getLayerCount() + pad.getSampleCount());
            // Rounds let the hit loop wait until the reader has truly overlapped with it.
            ++rounds;
        }
    });
    // Hits for as long as the reader reads (and at least 10 000).
    int hits = 0, silent = 0;
    // Keeps hitting until there have been at least 10 000 hits and the reader has made 20 000
    // rounds, so picks and queries surely run at the same time.
    while (hits < 10000 || rounds < 20000)
    {
        double rate = 0.0;
        // Velocity cycles through 1 to 127.
        silent += pad.pickSample (rate, 1 + hits++ % 127) == nullptr ? 1 : 0;
    }
    done = true;
    reader.join();
    // A pick that lost its try-lock to a query would come back null and be counted here.
    EXPECT_EQ (silent, 0) << "of " << hits << " hits";
    EXPECT_EQ (pad.getSampleName (7), "v7");
    // Eight slots with eight distinct velocity ranges make eight layers.
    EXPECT_EQ (pad.getLayerCount(), 8);
}
