// Destroying the processor while every kind of worker runs: a BPM SYNC pass, pad loads and
// slices rendered to pads. The destructor cancels them and joins; run under ThreadSanitizer (and
// AddressSanitizer) this also proves that no worker touches an engine after it is gone. That it
// cancels rather than waits shows in work that only ends when cancelled, or that would announce
// its end; the time it takes is printed, not bounded (a sanitizer build on a busy machine is
// many times slower), and a cap far above it only stops a hang.

#include "engine/slicer/ImportSequence.h"
#include "plugin/QoraPlugin.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using qora::QoraPlugin;

namespace
{
/** Destroys the processor under a generous cap; the milliseconds it took. */
double destroy (std::unique_ptr<QoraPlugin>& p)
{
    qora::test::HangGuard guard ("destroying the processor", 120000);
    const auto before = std::chrono::steady_clock::now();
    p.reset();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count();
}
} // namespace

TEST (ProcessorShutdown, DestructionWhileStretchingLoadingAndRenderingCancelsAndJoins)
{
    qora::test::TempFolder folder;
    // A 20 s stereo loop cut into 16 slices (a stretch pass takes a while) and pad samples of
    // 10 s each (every decode takes a while).
    const auto loop = folder.file ("long loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 20 * 44100, 44100.0, 110.0, 0.5f), 44100.0, 16));
    const auto padSample = folder.file ("pad.wav");
    ASSERT_TRUE (qora::test::writeWav (padSample, qora::test::makeSine (2, 10 * 44100, 44100.0, 220.0, 0.5f), 44100.0, 16));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto p = std::make_unique<QoraPlugin>();
        p->prepareToPlay (44100.0, 512);
        ASSERT_TRUE (p->slicer.loadFile (loop));
        p->slicer.autoSlice (16);
        p->slicer.publishToEngine (p->slicePlayer);
        p->slicer.setOriginalBpm (120.0);
        p->requestStretch (97.0);

        std::atomic<int> loadsStarted { 0 };
        for (int pad = 0; pad < 8; ++pad)
            ASSERT_TRUE (p->padLoads.launch ([&kit = p->drumEngine.kit, &loadsStarted, pad, padSample] {
                ++loadsStarted;
                kit.loadSampleInOrder (pad, padSample, {});
            }));
        std::vector<juce::File> rendered;
        for (int slice = 0; slice < 4; ++slice)
            rendered.push_back (p->renderSliceToPad (8 + slice, slice, {}));
        // A load that never ends unless it is cancelled: the destructor must cancel, not wait.
        std::atomic<bool> cancelled { false };
        ASSERT_TRUE (p->padLoads.launch ([&cancelled] {
            while (! qora::BackgroundTasks::currentTaskCancelled())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            cancelled = true;
        }));
        ASSERT_TRUE (qora::test::waitFor ([&] { return loadsStarted.load() == 8; }, 10000));

        const auto ms = destroy (p);
        EXPECT_TRUE (cancelled.load());
        std::printf ("[ processor destroyed in %.1f ms while a stretch pass, 8 pad loads and 4 slice renders ran ]\n", ms);
        for (const auto& f : rendered)
            f.deleteFile();
    }
}

TEST (ProcessorShutdown, DestructionWhileSlicerJobsRunCancelsAndJoins)
{
    qora::test::TempFolder folder;
    // Three minutes of stereo: decoding and the analysis pass each take a while.
    const auto loop = folder.file ("long loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 180 * 44100, 44100.0, 110.0, 0.5f), 44100.0, 16));
    const auto shortLoop = folder.file ("short loop.wav");
    ASSERT_TRUE (qora::test::writeWav (shortLoop, qora::test::makeSine (2, 4 * 44100, 44100.0, 110.0, 0.5f), 44100.0, 16));

    // Destroyed while decoding, while analysing, and while TRANSIENT, DET and an export run
    // beside a new import.
    for (const float reached : { 0.05f, 0.5f, -1.0f })
    {
        SCOPED_TRACE (reached);
        qora::test::LogCapture log; // a finished import says so
        auto p = std::make_unique<QoraPlugin>();
        p->prepareToPlay (44100.0, 512);
        if (reached < 0.0f)
        {
            ASSERT_TRUE (qora::importIntoSlicer (p->slicer, p->slicePlayer, shortLoop));
            ASSERT_TRUE (p->slicerJobs.startTransient (1.0f));
            ASSERT_TRUE (p->slicerJobs.startTempo());
            ASSERT_TRUE (p->slicerJobs.startExport (folder.file ("export")));
            ASSERT_TRUE (p->slicerJobs.startImport (loop));
        }
        else
        {
            ASSERT_TRUE (p->slicerJobs.startImport (loop));
            ASSERT_TRUE (qora::test::waitFor ([&] { return p->slicerJobs.status().fraction >= reached; }, 20000));
        }
        const auto ms = destroy (p);
        EXPECT_FALSE (log.contains ("AudioSlicer: loaded 'long loop.wav'")) << "the import ran to its end";
        std::printf ("[ processor destroyed in %.1f ms while slicer jobs ran ]\n", ms);
    }
}
