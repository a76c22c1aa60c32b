#include "plugin/QoraPlugin.h"
#include "support/FactoryFixture.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using qora::QoraPlugin;
using qora::test::TempFolder;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A host transport at a fixed tempo, stopped. */
struct TempoPlayHead : juce::AudioPlayHead
{
    explicit TempoPlayHead (double b) : bpm (b) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (0);
        info.setPpqPosition (0.0);
        info.setIsPlaying (false);
        return info;
    }
    double bpm;
};

/**
    Runs `call` on another thread; false when it has not returned within 20 s (it waited), after
    which `endTheWait` lets it return, so a failing test ends instead of hanging.
*/
bool returnsPromptly (const std::function<void()>& call, const std::function<void()>& endTheWait)
{
    auto done = std::async (std::launch::async, call);
    if (done.wait_for (std::chrono::seconds (20)) == std::future_status::ready)
        return true;
    endTheWait();
    return false;
}

/** Frames from the first to the last sample above the threshold, over the whole buffer. */
int soundingFrames (const juce::AudioBuffer<float>& out, float threshold = 0.01f)
{
    int first = -1, last = -1;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > threshold)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return first < 0 ? 0 : last - first + 1;
}

/** Renders `blocks` blocks, with `firstMidi` in the first, and returns them joined. */
juce::AudioBuffer<float> render (QoraPlugin& p, int blocks, const juce::MidiBuffer& firstMidi)
{
    juce::AudioBuffer<float> out (2, blocks * blockSize), block (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi = firstMidi;
        p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    return out;
}

juce::MidiBuffer noteAt (int note, int offset)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (uint8_t) 127), offset);
    return midi;
}

/** A 4-slice loop of 0.25 s sine bursts (each 12000 frames at 48 kHz), made at 120 BPM. */
juce::File writeBurstLoop (TempFolder& folder)
{
    juce::AudioBuffer<float> loop (2, 48000);
    loop.clear();
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 9000; ++i)
            for (int c = 0; c < 2; ++c)
                loop.setSample (c, s * 12000 + i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    const auto f = folder.file ("loop.wav");
    EXPECT_TRUE (qora::test::writeWav (f, loop, rate));
    return f;
}
} // namespace

// The wait itself: work that ends is waited for (and nudged meanwhile); work that never ends
// costs one limit and one log line naming it, after which blocks go on without waiting for it
// until it has once been ready again.
TEST (OfflineWait, WaitsForWorkToEndAndGivesUpOnWorkThatNeverDoes)
{
    qora::test::LogCapture log;
    qora::OfflineWait wait;
    std::atomic<int> nudges { 0 }, finishing { 3 };
    std::atomic<bool> stuck { true };
    wait.add ("finishing work", [&] { return finishing.load() > 0; }, [&] { ++nudges; --finishing; });
    wait.add ("stuck work", [&] { return stuck.load(); });
    wait.setLimit (std::chrono::milliseconds (200));

    EXPECT_FALSE (wait.waitUntilReady());
    EXPECT_EQ (finishing.load(), 0);
    EXPECT_EQ (nudges.load(), 3);
    EXPECT_EQ (wait.getTimeouts(), 1);
    EXPECT_EQ (log.count (spdlog::level::err, "stuck work"), 1);
    EXPECT_FALSE (log.contains ("finishing work"));

    // Given up: the next blocks do not wait for it again, however long the limit.
    wait.setLimit (std::chrono::hours (1));
    EXPECT_TRUE (returnsPromptly ([&] { wait.waitUntilReady(); }, [&] { stuck = false; }));
    EXPECT_EQ (log.count (spdlog::level::err, "stuck work"), 1);

    // Ready once, then pending again: waited for again.
    stuck = false;
    EXPECT_TRUE (wait.waitUntilReady());
    stuck = true;
    wait.setLimit (std::chrono::milliseconds (100));
    EXPECT_FALSE (wait.waitUntilReady());
    EXPECT_EQ (log.count (spdlog::level::err, "stuck work"), 2);
}

// BPM SYNC in a bounce: the first note after the tempo is known already plays the stretched
// slice (a loop made at 120 BPM, the host at 60: twice as long), where a real-time block would
// play it unstretched until the worker caught up.
TEST (OfflineRender, TheFirstNotePlaysTheStretchedSlice)
{
    TempFolder folder;
    QoraPlugin p;
    ASSERT_TRUE (p.slicer.loadFile (writeBurstLoop (folder)));
    p.slicer.autoSlice (4);
    p.slicer.setOriginalBpm (120.0);
    p.slicer.publishToEngine (p.slicePlayer);
    p.slicePlayer.bpmSync = true;
    p.slicerOwnsKeyboard = 1;
    TempoPlayHead head (60.0);
    p.setPlayHead (&head);
    p.setNonRealtime (true);
    p.prepareToPlay (rate, blockSize);

    const auto out = render (p, 60, noteAt (36, 0));
    EXPECT_NEAR (soundingFrames (out), 18000, 600); // the 9000-frame burst at half speed
    EXPECT_EQ (p.offlineWait.getTimeouts(), 0);
}

// A host may render offline from its message thread (nobody else can install the slicer's
// results then) or from a thread of its own while the message thread runs: an import that has
// not been installed yet is in place for the first block either way.
TEST (OfflineRender, WaitsForAnImportOnTheMessageThreadOrAnother)
{
    for (const bool onMessageThread : { true, false })
    {
        TempFolder folder;
        QoraPlugin p;
        p.slicerOwnsKeyboard = 1;
        p.setNonRealtime (true);
        p.prepareToPlay (rate, blockSize);
        ASSERT_TRUE (p.slicerJobs.startImport (writeBurstLoop (folder)));

        juce::AudioBuffer<float> out;
        if (onMessageThread)
            out = render (p, 1, noteAt (36, 0));
        else
        {
            std::atomic<bool> rendered { false };
            std::thread host ([&] {
                out = render (p, 1, noteAt (36, 0));
                rendered = true;
            });
            qora::test::waitFor ([&] { return rendered.load(); }, 60000,
                                 [] { qora::test::pumpMessages (1); });
            host.join();
        }
        EXPECT_EQ (p.slicer.getSlices().size(), 8u) << onMessageThread;
        EXPECT_GT (out.getMagnitude (0, 0, blockSize), 0.1f) << onMessageThread;
        EXPECT_EQ (p.offlineWait.getTimeouts(), 0) << onMessageThread;
    }
}

// A new instance bounced from its very first block plays its factory kick on note 36; a sample
// still loading into a pad is waited for as well.
TEST (OfflineRender, FactoryContentAndPadLoadsAreInPlaceForTheFirstBlock)
{
    TempFolder folder;
    const auto content = qora::test::writeFactoryFixture (folder.path());
    QoraPlugin fresh (content);
    fresh.setNonRealtime (true);
    fresh.prepareToPlay (rate, blockSize);
    const auto kick = render (fresh, 2, noteAt (36, 240));
    EXPECT_GT (kick.getMagnitude (0, 240, blockSize), 0.1f);
    EXPECT_EQ (fresh.drumEngine.kit.getName(), "MORVA - Factory");

    QoraPlugin p;
    p.setNonRealtime (true);
    p.prepareToPlay (rate, blockSize);
    const auto tom = folder.file ("tom.wav");
    ASSERT_TRUE (qora::test::writeWav (tom, qora::test::makeSine (1, 12000, rate, 150.0, 0.6f), rate));
    std::promise<void> go;
    auto started = go.get_future().share();
    ASSERT_TRUE (p.padLoads.launch ([&p, tom, started] {
        started.wait();
        p.drumEngine.kit.loadSample (4, tom);
    }));
    std::thread later ([&go] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        go.set_value();
    });
    const auto hit = render (p, 1, noteAt (40, 0));
    later.join();
    EXPECT_GT (hit.getMagnitude (0, 0, blockSize), 0.1f);
}

// Work that never ends (a pad load held back by the test): the offline block goes on after the
// limit with one log line naming it, and in real time the same block never waits at all.
TEST (OfflineRender, WorkThatNeverEndsCostsOneLimitAndRealTimeNeverWaits)
{
    qora::test::LogCapture log;
    QoraPlugin p;
    p.prepareToPlay (rate, blockSize);
    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_TRUE (p.padLoads.launch ([released] { released.wait(); }));
    std::once_flag once;
    const auto endTheLoad = [&] { std::call_once (once, [&] { release.set_value(); }); };

    // Real time: a limit of an hour would show at once if the block waited.
    p.offlineWait.setLimit (std::chrono::hours (1));
    EXPECT_TRUE (returnsPromptly ([&] { render (p, 4, {}); }, endTheLoad));
    EXPECT_EQ (p.offlineWait.getTimeouts(), 0);

    p.setNonRealtime (true);
    p.offlineWait.setLimit (std::chrono::milliseconds (300));
    render (p, 1, {});
    EXPECT_EQ (p.offlineWait.getTimeouts(), 1);
    EXPECT_EQ (log.count (spdlog::level::err, "samples loading into pads"), 1);
    p.offlineWait.setLimit (std::chrono::hours (1));
    EXPECT_TRUE (returnsPromptly ([&] { render (p, 8, {}); }, endTheLoad));
    EXPECT_EQ (p.offlineWait.getTimeouts(), 1);

    endTheLoad();
    p.padLoads.waitForAll();
}
