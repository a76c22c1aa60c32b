/*
 * Checks that the processor connects its slicer, slice player and background stretch worker, and
 * that it routes rendered slices onto drum pads. A sliced file is published to the player, and a
 * tempo request then yields a stretched set. renderSliceToPad and applyAutoKit each put a slice on
 * a pad through the processor's pad loader. Stretching and pad loading finish off the test thread,
 * so every check first polls or waits against a fixed limit of 10000.
 */
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <mutex>

using qora::QoraPlugin;

namespace
{
// Gives every poll in this file the same 10000 limit, so a stalled worker fails the assertion
// instead of hanging the test.
bool waitFor (const std::function<bool()>& condition) { return qora::test::waitFor (condition, 10000); }
} // namespace

TEST (StretchWiring, TheProcessorsWorkerStretchesOnRequest)
{
    qora::test::TempFolder folder;
    const auto f = folder.file ("loop.wav");
    // 40000 frames cut into four slices gives the 10000-frame slice that the length check below
    // divides by 150 / 120.
    ASSERT_TRUE (qora::test::writeWav (f, qora::test::makeSine (2, 40000, 44100.0, 220.0, 0.5f), 44100.0));

    auto p = std::make_unique<QoraPlugin>();
    ASSERT_NE (p->stretchThread, nullptr);
    EXPECT_TRUE (p->stretchThread->isThreadRunning());
    EXPECT_EQ (p->stretchThread->getThreadName(), "qora-stretch");

    ASSERT_TRUE (p->slicer.loadFile (f));
    p->slicer.autoSlice (4);
    p->slicer.publishToEngine (p->slicePlayer);
    p->slicer.setOriginalBpm (120.0);
    // Only the tempo ratio matters: 10000 × 120 / 150 = 8000 frames for slice 0.
    p->requestStretch (150.0);
    // The snapshot can be null until the worker publishes, so the pointer is checked before
    // isReady is asked about 3.
    ASSERT_TRUE (waitFor ([&] {
        const auto set = p->slicePlayer.stretchedSetSnapshot();
        return set != nullptr && set->isReady (3);
    }));
    const auto set = p->slicePlayer.stretchedSetSnapshot();
    EXPECT_EQ (set->slots[0]->getNumSamples(), 8000); // 10000 frames × 120 / 150
    EXPECT_EQ (p->stretchThread->getOriginalBpm(), 120.0);

    // The destructor stops the worker (even with a request pending) and returns.
    p->requestStretch (90.0);
    p.reset();
}

TEST (StretchWiring, SliceToPadAndAutoKitThroughTheProcessor)
{
    qora::test::TempFolder folder;
    const auto f = folder.file ("beat.wav");
    ASSERT_TRUE (qora::test::writeWav (f, qora::test::makeSine (1, 40000, 44100.0, 60.0, 0.8f, 0.05), 44100.0));
    QoraPlugin p;
    ASSERT_TRUE (p.slicer.loadFile (f));
    p.slicer.autoSlice (4);
    // Only slice 0 gets tag 1, which the "Kick 1" label and file name below expect; the other
    // three take 9, so auto-kit reports one pad of eight.
    for (int i = 0; i < 4; ++i)
        p.slicer.setSliceTag (i, i == 0 ? 1 : 9);

    // The label callback is handed to renderSliceToPad, and the pad load completes on another
    // thread, so the vector is only touched under the mutex.
    std::mutex lock;
    std::vector<juce::String> labels;
    const auto file = p.renderSliceToPad (9, 0, [&] (juce::String label) {
        std::lock_guard<std::mutex> l (lock);
        labels.push_back (label);
    });
    EXPECT_TRUE (file.getFileName().startsWith ("beat_Kick_1"));
    EXPECT_EQ (file.getParentDirectory().getFileName(), "QORA_MORVA_slices");
    // renderSliceToPad returns the file name straight away, so pad 9 and the label are checked
    // only after every queued pad load has finished.
    ASSERT_TRUE (p.padLoads.waitForAll (10000));
    EXPECT_TRUE (p.drumEngine.kit.getPad (9).hasSample());
    {
        std::lock_guard<std::mutex> l (lock);
        ASSERT_EQ (labels.size(), 1u);
        EXPECT_EQ (labels[0], "Kick 1");
    }

    EXPECT_EQ (p.applyAutoKit ({}), "1 of 8 pads assigned.\nSlice more drum types to fill the rest.");
    ASSERT_TRUE (p.padLoads.waitForAll (10000));
    EXPECT_TRUE (p.drumEngine.kit.getPad (0).hasSample());
    EXPECT_EQ (p.drumEngine.kit.getPad (0).getParams().polyphony, 1);
    // Rendered kicks land in the slice folder beside the source rather than only in the temporary
    // folder, so they are deleted by pattern.
    for (const auto& written : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "beat_Kick_1*.wav"))
        written.deleteFile();
}
