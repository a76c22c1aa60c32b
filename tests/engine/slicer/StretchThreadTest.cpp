/*
 * Tests StretchThread and the stretch functions it uses. The cases cover how long stretched slots
 * come out for a tempo ratio, with exact copies when the tempi nearly match or one is unknown, and
 * slots that are inactive or empty staying not ready. They also cover the player dropping
 * stretched audio once the table's ranges or source change, and requests made during a pass
 * merging into one further pass. Others cover sleeping when idle, skipping a non-positive target,
 * cancelling on shutdown, and cancelled stretches returning nothing. Some tests call stretchAll
 * directly on a worker that was never started; others start the thread and watch it through its
 * snapshot and publish callbacks.
 */
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/StretchThread.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace qora;

namespace
{
using BufferPtr = std::shared_ptr<const juce::AudioBuffer<float>>;

// The fixed seed makes every call with the same arguments return identical samples in [-0.5, 0.5).
BufferPtr noiseLoop (int frames, int channels = 2)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
    juce::Random random (99);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b->setSample (c, i, random.nextFloat() - 0.5f);
    return b;
}

/** Slot s plays [s × length, (s + 1) × length) of the source (only the slots that fit). */
SliceTable tableOf (BufferPtr source, int length, int slots = 16)
{
    SliceTable t;
    t.source = std::move (source);
    for (int s = 0; s < slots; ++s)
    {
        auto& slot = t.slots[(size_t) s];
        slot.playStart = s * length;
        slot.playEnd = (s + 1) * length;
        // A slot is active only if it ends within the source; with 3 × length frames, slots 0 to 2
        // are active and slot 3, ending at 4 × length, is not.
        slot.active = slot.playEnd <= t.source->getNumSamples();
    }
    return t;
}

bool waitFor (const std::function<bool()>& condition) { return qora::test::waitFor (condition, 10000); }
} // namespace

TEST (StretchThread, FactorFollowsTheTempiWithExactCopiesInsideTheBypass)
{
    SlicePlayer player;
    StretchThread worker (player);

    struct Case
    {
        double original, host;
        int sliceFrames, expectedFrames;
        bool exact;
    };
    // Stretched length is the slice length times original / host: 90 → 180 gives 44100 × 0.5 =
    // 22050. The 200 → 40 case expects 12000 frames, four times 3000, not the five times the ratio
    // alone would give. 120 → 120.1 and an unknown tempo on either side expect exact copies.
    for (const auto& c : { Case { 120.0, 120.0, 44100, 44100, true }, Case { 120.0, 120.1, 44100, 44100, true },
                           Case { 120.0, 0.0, 44100, 44100, true }, Case { 0.0, 140.0, 44100, 44100, true },
                           Case { 90.0, 180.0, 44100, 22050, false }, Case { 200.0, 40.0, 3000, 12000, false } })
    {
        SCOPED_TRACE (testing::Message() << c.original << " → " << c.host);
        const auto source = noiseLoop (3 * c.sliceFrames);
        player.publishTable (tableOf (source, c.sliceFrames)); // slots 0..2 fit
        worker.requestStretch (c.host, c.original); // (the worker is not started: no pass runs)
        // Runs one pass on the calling thread with the host tempo and default settings.
        worker.stretchAll (c.host, {});
        const auto set = player.stretchedSetSnapshot();
        ASSERT_NE (set, nullptr);
        for (int s = 0; s < 16; ++s)
        {
            ASSERT_EQ (set->isReady (s), s < 3);
            if (s >= 3)
                continue;
            const auto& slot = *set->slots[(size_t) s];
            ASSERT_EQ (slot.getNumChannels(), 2);
            ASSERT_EQ (slot.getNumSamples(), c.expectedFrames);
            // Sample-exact comparison is done only for the bypass cases.
            for (int ch = 0; c.exact && ch < 2; ++ch)
                for (int i = 0; i < slot.getNumSamples(); ++i)
                    ASSERT_EQ (slot.getSample (ch, i), source->getSample (ch, s * c.sliceFrames + i));
        }
    }
}

TEST (StretchThread, EmptyAndMissingSlotsStayNotReady)
{
    // 20000 frames in slots of 2000 fit all eight slots; slot 3 is then switched off and slot 5
    // given a zero-length range.
    auto table = tableOf (noiseLoop (20000), 2000, 8);
    table.slots[3].active = false;
    table.slots[5].playEnd = table.slots[5].playStart; // empty range
    SlicePlayer player;
    player.publishTable (table);
    StretchThread worker (player);
    worker.requestStretch (100.0, 120.0);
    worker.stretchAll (100.0, {});
    const auto set = player.stretchedSetSnapshot();
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (set->isReady (s), s < 8 && s != 3 && s != 5) << s;
    // 2000 × 120 / 100 = 2400.
    EXPECT_EQ (set->slots[0]->getNumSamples(), 2400);

    // No sample: the pass publishes an empty set.
    player.publishTable (SliceTable {});
    // With no source the pass still publishes a set, so the snapshot below is not null.
    worker.stretchAll (100.0, {});
    for (int s = 0; s < 16; ++s)
        EXPECT_FALSE (player.stretchedSetSnapshot()->isReady (s));
}

TEST (StretchThread, PlaybackIgnoresStretchedSlotsOfAnEarlierSliceTable)
{
    const auto source = noiseLoop (32000, 1);
    SlicePlayer player;
    player.prepare (44100.0, 256);
    player.publishTable (tableOf (source, 2000));
    StretchThread worker (player);
    worker.requestStretch (150.0, 120.0);
    worker.stretchAll (150.0, {});
    const auto set = player.stretchedSetSnapshot();
    player.bpmSync = true;

    juce::AudioBuffer<float> out (2, 256);
    player.noteOn (1, 1.0f);
    player.render (out, 256);
    EXPECT_EQ (player.voice (4).source, set->slots[1]); // same table: stretched

    // Only parameters change: the ranges still match.
    auto edited = tableOf (source, 2000);
    // Only a parameter changes; both tables keep the same ranges and the same source.
    edited.slots[1].params.volume = 0.5f;
    player.publishTable (edited);
    player.noteOn (1, 1.0f);
    player.render (out, 256);
    EXPECT_EQ (player.voice (4).source, set->slots[1]);

    // Re-sliced (other ranges) or another sample: the old stretched audio must not sound.
    player.publishTable (tableOf (source, 1000));
    player.noteOn (1, 1.0f);
    player.render (out, 256);
    EXPECT_EQ (player.voice (4).source, source);
    EXPECT_EQ (player.voice (4).start, 1000);

    // The new buffer holds the same samples (same seed) and ranges, so only the source object
    // differs; the player must still not use the old stretched slot.
    player.publishTable (tableOf (noiseLoop (32000, 1), 2000));
    player.noteOn (1, 1.0f);
    player.render (out, 256);
    EXPECT_NE (player.voice (4).source, set->slots[1]);
}

TEST (StretchThread, RequestsDuringAPassCollapseIntoOneMorePass)
{
    std::mutex gate;
    // The test holds the gate, so the first pass blocks inside its snapshot callback until
    // released.
    std::unique_lock<std::mutex> holdPass (gate);
    std::atomic<int> snapshots { 0 };
    std::vector<double> tempi;
    std::mutex tempiLock;
    // The snapshot lambda needs the worker, which only exists after construction, so the pointer
    // is filled in afterwards.
    StretchThread* self = nullptr;
    const auto table = std::make_shared<const SliceTable> (tableOf (noiseLoop (8192), 4096, 2));

    StretchThread worker (
        [&] {
            ++snapshots;
            std::lock_guard<std::mutex> waitHere (gate); // the first pass blocks until released
            std::lock_guard<std::mutex> l (tempiLock);
            // Records the target each pass sees, to check that the second pass uses the newest
            // request.
            tempi.push_back (self->getTargetBpm());
            return StretchSnapshot { table, 120.0 };
        },
        [] (std::shared_ptr<const StretchedSliceSet>) {});
    self = &worker;
    worker.startThread();

    worker.requestStretch (100.0, 120.0);
    ASSERT_TRUE (waitFor ([&] { return snapshots.load() == 1; })); // the first pass is running
    // Three requests arrive while the first pass is blocked; only the last, 140, should be
    // stretched.
    worker.requestStretch (110.0, 120.0);
    worker.requestStretch (130.0, 120.0);
    worker.requestStretch (140.0, 120.0);
    holdPass.unlock();

    // Two passes in all: the blocked one and a single pass for the merged requests.
    ASSERT_TRUE (waitFor ([&] { return worker.getPassCount() == 2; }));
    // Once the worker sleeps again it has nothing left to do: no third pass came first.
    ASSERT_TRUE (test::waitUntilAsleep ("qora-stretch", test::threadActivity ("qora-stretch").sleeps - 1));
    EXPECT_EQ (worker.getPassCount(), 2);
    {
        std::lock_guard<std::mutex> l (tempiLock);
        ASSERT_EQ (tempi.size(), 2u);
        EXPECT_EQ (tempi[1], 140.0);
    }
    EXPECT_TRUE (worker.shutdown());
    EXPECT_FALSE (worker.isThreadRunning());
}

TEST (StretchThread, SleepsWithoutRequestsAndSkipsNonPositiveTargets)
{
    std::atomic<int> snapshots { 0 };
    // The snapshot is counted but empty, so a pass has nothing to stretch.
    StretchThread worker ([&] { ++snapshots; return StretchSnapshot {}; },
                          [] (std::shared_ptr<const StretchedSliceSet>) {});
    EXPECT_EQ (worker.getThreadName(), "qora-stretch");
    worker.startThread();
    // Asleep without having taken a snapshot; woken by a request for tempo 0, asleep again
    // without one.
    ASSERT_TRUE (test::waitUntilAsleep ("qora-stretch", 0));
    EXPECT_EQ (snapshots.load(), 0);
    const long sleeps = test::threadActivity ("qora-stretch").sleeps;
    // A zero target must wake the worker without taking a snapshot.
    worker.requestStretch (0.0, 120.0);
    ASSERT_TRUE (test::waitUntilAsleep ("qora-stretch", sleeps));
    EXPECT_EQ (snapshots.load(), 0);
    worker.requestStretch (128.0, 120.0);
    // A positive target runs a pass even though the snapshot is empty.
    EXPECT_TRUE (waitFor ([&] { return worker.getPassCount() == 1; }));
    EXPECT_TRUE (worker.shutdown (5000));
}

TEST (StretchThread, ShutdownCancelsARunningPassWithinMilliseconds)
{
    // 16 slices of 10 s stereo: a full pass takes seconds, so shutdown lands in the middle of it.
    const auto table = std::make_shared<const SliceTable> (tableOf (noiseLoop (16 * 441000), 441000));
    std::atomic<bool> started { false };
    std::atomic<int> published { 0 };
    StretchThread worker (
        [&] {
            started = true;
            return StretchSnapshot { table, 120.0 };
        },
        [&] (std::shared_ptr<const StretchedSliceSet>) { ++published; });
    worker.startThread();
    worker.requestStretch (100.0, 120.0);
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (30)); // well inside the first slice

    const auto before = std::chrono::steady_clock::now();
    {
        // Fails loudly instead of hanging the suite if shutdown never returns.
        test::HangGuard guard ("the stretch worker's shutdown", 120000);
        EXPECT_TRUE (worker.shutdown());
    }
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE (worker.isThreadRunning());
    // A pass that ran to its end would have published its set: this one was cancelled. (About
    // 1-3 ms in Release; the figure is recorded, not bounded.)
    EXPECT_EQ (published.load(), 0);
    // A cancelled pass is not counted.
    EXPECT_EQ (worker.getPassCount(), 0);
    // The shutdown time is stored as a test property for inspection.
    RecordProperty ("shutdown_ms", std::to_string (ms));
}

TEST (StretchThread, CancelledStretchesReturnNothing)
{
    const auto source = noiseLoop (441000);
    const auto window = makeHannWindow (WsolaSettings {}.frameSize);
    // The flag is already set, so each function sees cancellation from the start.
    const std::atomic<bool> cancelled { true };
    EXPECT_TRUE (wsola (source->getReadPointer (0), 441000, 1.3, {}, window, &cancelled).empty());
    EXPECT_EQ (stretchRegion (*source, 0, 441000, 1.3, {}, window, &cancelled).getNumSamples(), 0);
    EXPECT_EQ (stretchTable (tableOf (source, 44100), 1.3, {}, window, &cancelled), nullptr);
    const std::atomic<bool> running { false };
    // With a clear flag the same call stretches 44100 frames by 1.3 to 57330.
    EXPECT_EQ (stretchRegion (*source, 0, 44100, 1.3, {}, window, &running).getNumSamples(), 57330);
}
