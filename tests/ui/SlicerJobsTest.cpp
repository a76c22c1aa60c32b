// The slicer's import, TRANSIENT, DET and marker drags with a long loop: the message thread keeps
// running (its timers stay on time) while the work goes on in the background, and what arrives
// is what the same steps give when run one after another on the calling thread.

#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/ImportSequence.h"
#include "engine/slicer/SlicePlayer.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace qora;
using namespace qora::uitest;

namespace
{
/** A 100 BPM drum loop, `seconds` long, stereo 44.1 kHz: kicks on the beats, noise hats on
    the 8ths a little late, over a soft chord. */
juce::AudioBuffer<float> drumLoop (int seconds)
{
    constexpr double rate = 44100.0;
    const int frames = seconds * (int) rate;
    juce::AudioBuffer<float> b (2, frames);
    uint32_t noise = 1u;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double beat = 0.6, eighth = 0.3;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t, beat), sinceHat = std::fmod (t + eighth - 0.01, eighth);
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
        const double kick = 0.8 * std::sin (twoPi * 55.0 * sinceBeat) * std::exp (-sinceBeat / 0.08);
        const double hat = 0.3 * white * std::exp (-sinceHat / 0.01);
        const double chord = 0.05 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t));
        b.setSample (0, i, (float) (kick + hat + chord));
        b.setSample (1, i, (float) (kick - 0.7 * hat + chord));
    }
    return b;
}

/** The longest time between two callbacks of a 5 ms timer on the message thread. */
struct GapMeter : juce::Timer
{
    double last = 0.0, longest = 0.0;
    void begin()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        longest = 0.0;
        startTimer (5);
    }
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }
};

struct SlicerJobsTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }
    void TearDown() override { editor.reset(); }

    SlicerPanel& panel() { return editor->getMainArea().slicerPanel; }

    juce::File writeLoop (const juce::String& name, int seconds)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (test::writeWav (file, drumLoop (seconds), 44100.0, 16));
        return file;
    }

    /** The model's slicing equals the reference's: markers, slices and their tags. */
    void expectSameSlicing (const AudioSlicer& reference)
    {
        EXPECT_EQ (processor.slicer.getMarkers(), reference.getMarkers());
        ASSERT_EQ (processor.slicer.getSlices().size(), reference.getSlices().size());
        for (size_t i = 0; i < reference.getSlices().size(); ++i)
        {
            EXPECT_EQ (processor.slicer.getSlices()[i].tag, reference.getSlices()[i].tag) << i;
            EXPECT_EQ (processor.slicer.getSlices()[i].rms, reference.getSlices()[i].rms) << i;
        }
    }

    test::TempFolder folder;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (SlicerJobsTest, LongLoopImportTransientDetAndDragKeepTheMessageThreadRunning)
{
    const auto file = writeLoop ("long loop.wav", 240); // four minutes
    // The meter runs only while the editor's work goes on; the reference results computed
    // here in between on the message thread are left out.
    GapMeter meter;
    double longest = 0.0;
    const auto measure = [&] (const std::function<void()>& work) {
        meter.begin();
        work();
        meter.stopTimer();
        longest = std::max (longest, meter.longest);
    };

    // The message thread keeps running while a job works: it takes turn after turn while the
    // job is still running (work done on the message thread, in the call that starts the job or
    // in the step that applies its result, would leave it hardly a turn meanwhile), and sees an
    // import's progress move through several stages.
    int turnsWhileRunning = 0;
    std::set<float> stagesSeen;
    const auto noteTurn = [&] {
        const auto status = processor.slicerJobs.status();
        turnsWhileRunning += status.running() ? 1 : 0;
        if (status.running() && status.fraction > 0.0f && status.fraction < 1.0f)
            stagesSeen.insert (status.fraction);
    };

    // Import: the waveform shows what runs and how far it got.
    bool progressShown = false;
    measure ([&] {
        ASSERT_TRUE (panel().onLoadFile (file));
        ASSERT_TRUE (waitUntil ([&] {
            editor->timerCallback();
            noteTurn();
            progressShown = progressShown || panel().waveform.getProgressLabel().startsWith ("IMPORTING");
            return processor.slicerJobs.isIdle();
        }, 120000));
        editor->timerCallback();
    });
    EXPECT_TRUE (progressShown);
    EXPECT_GE (turnsWhileRunning, 3) << "the message thread's turns while the import ran";
    EXPECT_GE (stagesSeen.size(), 3u) << "the import's progress as the message thread saw it";
    EXPECT_TRUE (panel().waveform.getProgressLabel().isEmpty());
    EXPECT_EQ (panel().getFileLabelText(), "LONG LOOP");

    AudioSlicer reference;
    SlicePlayer referencePlayer;
    ASSERT_TRUE (importIntoSlicer (reference, referencePlayer, file));
    expectSameSlicing (reference);
    EXPECT_EQ (processor.slicer.getKey().keyIndex, reference.getKey().keyIndex);
    EXPECT_EQ (processor.slicer.getKey().minor, reference.getKey().minor);
    EXPECT_EQ (processor.slicer.getKey().confidence, reference.getKey().confidence);
    for (size_t s = 0; s < 16; ++s)
        EXPECT_EQ (processor.slicePlayer.sequencer.grooveOffsets[s].load(), referencePlayer.sequencer.grooveOffsets[s].load()) << s;
    EXPECT_EQ (processor.slicePlayer.tableSnapshot()->source, processor.slicer.getSharedSampleBuffer());

    // Marker 3 of the eight equal slices dragged to the middle of its slice in twenty steps,
    // the message loop running between them.
    auto& wave = panel().waveform;
    const int marker = 3;
    const auto markers = processor.slicer.getMarkers();
    const float from = (float) wave.xOfFrame (markers[marker]);
    const float to = (float) wave.xOfFrame ((markers[marker] + markers[marker + 1]) / 2);
    ASSERT_GT (to - from, 20.0f);
    measure ([&] {
        const juce::Point<float> down (from, 40.0f);
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        wave.mouseDown (mouseEventAt (wave, down, left, down));
        for (int step = 1; step <= 20; ++step)
        {
            wave.mouseDrag (mouseEventAt (wave, { from + (to - from) * (float) step / 20.0f, 40.0f }, left, down));
            editor->timerCallback();
            pumpMessages (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        wave.mouseUp (mouseEventAt (wave, { to, 40.0f }, left, down));
        pumpMessages();
    });
    reference.moveMarker (marker, wave.frameOfX (to));
    reference.publishToEngine (referencePlayer);
    expectSameSlicing (reference);
    EXPECT_EQ (processor.slicePlayer.tableSnapshot()->slots[marker].playStart, referencePlayer.tableSnapshot()->slots[marker].playStart);

    // TRANSIENT and DET at once.
    turnsWhileRunning = 0;
    measure ([&] {
        panel().onTransient (1.0f);
        panel().onDetectBpm();
        ASSERT_TRUE (waitUntil ([&] {
            editor->timerCallback();
            noteTurn();
            return processor.slicerJobs.isIdle();
        }, 120000));
    });
    EXPECT_GE (turnsWhileRunning, 3) << "the message thread's turns while TRANSIENT and DET ran";
    reference.detectTransients (1.0f, AudioSlicer::transientMinGapMs);
    reference.detectTempo();
    EXPECT_GT (reference.getMarkers().size(), 20u);
    expectSameSlicing (reference);
    EXPECT_EQ (processor.slicer.getOriginalBpm(), reference.getOriginalBpm());

    // How long the message thread went without a turn is a figure for the benchmarks
    // (BM_MessageThreadGap_*, bench/README.md), not a bound a busy machine could break.
    std::printf ("[ longest gap between 5 ms timer callbacks: %.1f ms ]\n", longest);
    RecordProperty ("longest_gap_ms", (int) std::lround (longest));
}

TEST_F (SlicerJobsTest, ANewerImportLeavesOnlyItsOwnResult)
{
    const auto first = writeLoop ("first loop.wav", 120);
    const auto second = writeLoop ("second loop.wav", 4);
    const int appliedBefore = processor.slicerJobs.appliedCount();

    // The long one is still decoding when the short one starts, and whatever of it finishes
    // afterwards is dropped; the other way round, the long one wins even though it ends last.
    ASSERT_TRUE (panel().onLoadFile (first));
    ASSERT_TRUE (panel().onLoadFile (second));
    ASSERT_TRUE (waitForSlicerJobs (processor));
    editor->timerCallback();
    EXPECT_EQ (processor.slicer.getFile(), second);
    EXPECT_EQ (panel().getFileLabelText(), "SECOND LOOP");
    EXPECT_EQ (processor.slicerJobs.appliedCount(), appliedBefore + 1);

    ASSERT_TRUE (panel().onLoadFile (second));
    ASSERT_TRUE (panel().onLoadFile (first));
    ASSERT_TRUE (waitForSlicerJobs (processor, 120000));
    editor->timerCallback();
    EXPECT_EQ (processor.slicer.getFile(), first);
    EXPECT_EQ (panel().getFileLabelText(), "FIRST LOOP");
    EXPECT_EQ (processor.slicer.getSampleBuffer().getNumSamples(), 120 * 44100);
    EXPECT_EQ (processor.slicerJobs.appliedCount(), appliedBefore + 2);

    // An export writes the slices as they were when it started, and says how many.
    int written = -1;
    const auto exportFolder = folder.file ("exported");
    ASSERT_TRUE (processor.slicerJobs.startExport (exportFolder, [&] (int n) { written = n; }));
    ASSERT_TRUE (waitForSlicerJobs (processor));
    EXPECT_EQ (written, 8);
    EXPECT_EQ (exportFolder.getNumberOfChildFiles (juce::File::findFiles, "slice_*.wav"), 8);

    // A TRANSIENT of the audio an import replaces arrives too late and is dropped.
    ASSERT_TRUE (processor.slicerJobs.startTransient (1.0f));
    ASSERT_TRUE (panel().onLoadFile (second));
    ASSERT_TRUE (waitForSlicerJobs (processor));
    EXPECT_EQ (processor.slicer.getFile(), second);
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
}

// Closing the editor, and destroying the processor, while jobs run (also run under
// ThreadSanitizer): a job whose editor went still reaches the model; none outlives the processor.
TEST (SlicerJobsShutdown, EditorClosedOrProcessorDestroyedWhileJobsRun)
{
    MORVA_REQUIRE_DISPLAY();
    useFreshHome ("SlicerJobsShutdown");
    test::TempFolder folder;
    const auto longLoop = folder.file ("long.wav"), shortLoop = folder.file ("short.wav");
    ASSERT_TRUE (test::writeWav (longLoop, drumLoop (60), 44100.0, 16));
    ASSERT_TRUE (test::writeWav (shortLoop, drumLoop (3), 44100.0, 16));

    {
        QoraPlugin processor;
        processor.tourSeen = true;
        std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));
        ASSERT_TRUE (importIntoSlicer (processor.slicer, processor.slicePlayer, shortLoop));
        editor->getMainArea().slicerPanel.onTransient (1.0f);
        editor->getMainArea().slicerPanel.onDetectBpm();
        ASSERT_TRUE (editor->getMainArea().slicerPanel.onLoadFile (longLoop));
        editor.reset();
        ASSERT_TRUE (waitForSlicerJobs (processor, 120000));
        EXPECT_EQ (processor.slicer.getFile(), longLoop);
        EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
    }
    for (int round = 0; round < 2; ++round)
    {
        auto processor = std::make_unique<QoraPlugin>();
        processor->tourSeen = true;
        std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor->createEditor()));
        ASSERT_TRUE (importIntoSlicer (processor->slicer, processor->slicePlayer, shortLoop));
        editor->getMainArea().slicerPanel.onTransient (1.0f);
        ASSERT_TRUE (editor->getMainArea().slicerPanel.onLoadFile (longLoop));
        if (round == 1)
            pumpMessages();
        editor.reset();
        processor.reset();
        pumpMessages(); // nothing queued may reach what is gone
    }
}

// A host restores a project on its own thread while an import's result goes in. Whichever comes
// first, the result lands whole before the restore or not at all, so the project is what stays,
// groove included. The result is applied at steps across the time a restore takes, so some
// round meets the restore halfway.
TEST (SlicerJobsRestore, ARestoreOnAHostThreadWinsOverAnImportBeingApplied)
{
    using Clock = std::chrono::steady_clock;
    useFreshHome ("SlicerJobsRestore");
    test::TempFolder folder;
    const auto loop = folder.file ("loop.wav");
    ASSERT_TRUE (test::writeWav (loop, drumLoop (4), 44100.0, 16));
    {
        // Only a loop whose import writes a groove shows a late write.
        AudioSlicer slicer;
        SlicePlayer player;
        GrooveTemplate groove;
        ASSERT_TRUE (importIntoSlicer (slicer, player, loop, &groove));
        ASSERT_TRUE (groove.isUsable());
    }
    juce::MemoryBlock project; // an empty slicer, no groove
    {
        QoraPlugin fresh;
        fresh.getStateInformation (project);
    }

    QoraPlugin processor;
    const auto restore = [&] { processor.setStateInformation (project.getData(), (int) project.getSize()); };
    auto restoreTime = Clock::duration::max();
    for (int i = 0; i < 3; ++i)
    {
        const auto start = Clock::now();
        restore();
        restoreTime = std::min (restoreTime, Clock::now() - start);
    }

    constexpr int rounds = 8;
    for (int round = 0; round <= rounds; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (processor.slicerJobs.startImport (loop));
        // Finished, not applied yet (no message loop runs here, so the jobs' timer waits).
        for (const auto giveUp = Clock::now() + std::chrono::seconds (60); processor.slicerJobs.status().running() && Clock::now() < giveUp;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (processor.slicerJobs.hasPendingResult());

        std::atomic<bool> restored { false };
        std::thread host ([&] {
            restore();
            restored = true;
        });
        const auto applyAt = Clock::now() + restoreTime * round / rounds;
        while (Clock::now() < applyAt)
            std::this_thread::yield();
        // The message thread applies what finished, as the jobs' timer does.
        const auto giveUp = Clock::now() + std::chrono::seconds (60);
        do
            processor.slicerJobs.applyFinished();
        while ((! restored.load() || ! processor.slicerJobs.isIdle()) && Clock::now() < giveUp);
        host.join();

        EXPECT_EQ (processor.slicer.getSampleBuffer().getNumSamples(), 0);
        EXPECT_EQ (processor.slicer.getFile(), juce::File());
        const auto table = processor.slicePlayer.tableSnapshot();
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->activeMask(), 0u);
        for (const auto& offset : processor.slicePlayer.sequencer.grooveOffsets)
            ASSERT_EQ (offset.load(), 0.0f);
    }
}
