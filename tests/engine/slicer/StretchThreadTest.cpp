#include "engine/slicer/StretchThread.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace qora;

namespace
{
std::shared_ptr<const juce::AudioBuffer<float>> sharedLoop (int frames)
{
    return std::make_shared<const juce::AudioBuffer<float>> (test::makeSine (2, frames, 44100.0, 300.0));
}

std::vector<Slice> equalSlices (int count, int frames)
{
    std::vector<Slice> slices ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        slices[(size_t) i].start = i * frames / count;
        slices[(size_t) i].end = (i + 1) * frames / count;
    }
    return slices;
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return condition();
}
} // namespace

TEST (StretchThread, APassStretchesTheFirstSixteenPlayableRanges)
{
    StretchSnapshot snapshot { sharedLoop (40000), equalSlices (20, 40000), 90.0 };
    snapshot.slices[3].params.startTrim = 0.5f;
    snapshot.slices[4].params.endTrim = 0.0f; // empty: no slot
    StretchedBuffers published;
    StretchThread worker ([&] { return snapshot; }, [&] (StretchedBuffers&& set) { published = std::move (set); });

    worker.stretchAll (180.0, {});
    EXPECT_EQ (worker.getPassCount(), 1);
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        if (i == 4)
        {
            EXPECT_EQ (published[(size_t) i], nullptr);
            continue;
        }
        ASSERT_NE (published[(size_t) i], nullptr);
        EXPECT_EQ (published[(size_t) i]->getNumChannels(), 2);
        EXPECT_EQ (published[(size_t) i]->getNumSamples(), i == 3 ? 500 : 1000); // 0.5 × 2000 (or 1000)
    }

    // Tempi of 0 or less mean factor 1: exact copies.
    worker.stretchAll (-1.0, {});
    const auto& slice2 = snapshot.slices[2];
    ASSERT_NE (published[2], nullptr);
    ASSERT_EQ (published[2]->getNumSamples(), slice2.end - slice2.start);
    for (int i = 0; i < published[2]->getNumSamples(); ++i)
        ASSERT_EQ (published[2]->getSample (1, i), snapshot.sample->getSample (1, slice2.start + i));

    // No sample: an empty set is published.
    snapshot.sample = nullptr;
    worker.stretchAll (100.0, {});
    for (const auto& slot : published)
        EXPECT_EQ (slot, nullptr);
}

TEST (StretchThread, RequestsDuringAPassCollapseIntoOneMorePass)
{
    std::mutex gate;
    std::unique_lock<std::mutex> holdPass (gate);
    std::atomic<int> snapshots { 0 };
    std::vector<double> tempi;
    std::mutex tempiLock;
    StretchThread* self = nullptr;

    StretchThread worker (
        [&] {
            ++snapshots;
            std::lock_guard<std::mutex> waitHere (gate); // the first pass blocks until released
            std::lock_guard<std::mutex> l (tempiLock);
            tempi.push_back (self->getTargetBpm());
            return StretchSnapshot { sharedLoop (4096), equalSlices (2, 4096), 120.0 };
        },
        [] (StretchedBuffers&&) {});
    self = &worker;
    worker.startThread();

    worker.requestStretch (100.0);
    ASSERT_TRUE (waitFor ([&] { return snapshots.load() == 1; })); // the first pass is running
    worker.requestStretch (110.0);
    worker.requestStretch (130.0);
    worker.requestStretch (140.0);
    holdPass.unlock();

    ASSERT_TRUE (waitFor ([&] { return worker.getPassCount() == 2; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (worker.getPassCount(), 2);
    std::lock_guard<std::mutex> l (tempiLock);
    ASSERT_EQ (tempi.size(), 2u);
    EXPECT_EQ (tempi[1], 140.0);
    EXPECT_TRUE (worker.shutdown());
    EXPECT_FALSE (worker.isThreadRunning());
}

TEST (StretchThread, SleepsWithoutRequestsAndSkipsNonPositiveTargets)
{
    std::atomic<int> snapshots { 0 };
    StretchThread worker ([&] { ++snapshots; return StretchSnapshot {}; }, [] (StretchedBuffers&&) {});
    EXPECT_EQ (worker.getThreadName(), "qora-stretch");
    worker.startThread();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (snapshots.load(), 0);
    worker.requestStretch (0.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (snapshots.load(), 0);
    worker.requestStretch (128.0);
    EXPECT_TRUE (waitFor ([&] { return worker.getPassCount() == 1; }));
    EXPECT_TRUE (worker.shutdown (5000));
}
