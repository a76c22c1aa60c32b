#include "engine/shared/ReleasePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace qora;

TEST (ReleasePool, FreesOnlyWhenUnusedAndAWholeBlockHasPassed)
{
    AudioEpoch epoch;
    ReleasePool pool (epoch);
    std::weak_ptr<const int> watch;
    std::shared_ptr<const int> voiceCopy;
    {
        auto buffer = std::make_shared<const int> (42);
        watch = buffer;
        voiceCopy = buffer; // a sounding voice still holds it
        pool.retire (std::move (buffer));
    }
    EXPECT_EQ (pool.collect(), 0); // no block has finished since the retirement
    epoch.blockFinished();
    epoch.blockFinished();
    EXPECT_EQ (pool.collect(), 0); // the voice still plays it
    voiceCopy.reset();             // the voice ends (this is what the audio thread does)
    EXPECT_FALSE (watch.expired());
    EXPECT_EQ (pool.collect(), 1);
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (pool.size(), 0u);
}

TEST (ReleasePool, ABufferSharedByPadsIsFreedOnceTheLastOneLetsItGo)
{
    AudioEpoch epoch;
    ReleasePool pool (epoch);
    auto shared = std::make_shared<const int> (7);
    std::weak_ptr<const int> watch = shared;
    auto stillOnAPad = shared;
    for (int pad = 0; pad < 3; ++pad) // three pads let it go; a fourth still holds it
        pool.retire (shared);
    shared.reset();
    epoch.blockFinished();
    epoch.blockFinished();
    EXPECT_EQ (pool.collect(), 0);
    EXPECT_EQ (pool.size(), 1u);
    pool.retire (std::move (stillOnAPad)); // the last pad lets it go: a fresh block must pass again
    EXPECT_EQ (pool.collect(), 0);
    epoch.blockFinished();
    epoch.blockFinished();
    EXPECT_EQ (pool.collect(), 1);
    EXPECT_TRUE (watch.expired());
}

TEST (ReleasePoolStress, AudioThreadNeverDropsTheLastReference)
{
    AudioEpoch epoch;
    ReleasePool pool (epoch);
    std::atomic<const std::vector<float>*> published { nullptr };
    std::atomic<bool> done { false };
    std::shared_ptr<const std::vector<float>> current;

    std::thread audio ([&] {
        std::shared_ptr<const std::vector<float>> voice;
        float sum = 0.0f;
        while (! done.load())
        {
            if (auto* p = published.load (std::memory_order_acquire))
                sum += (*p)[p->size() / 2];
            epoch.blockFinished();
        }
        EXPECT_TRUE (std::isfinite (sum));
    });

    for (int i = 0; i < 2000; ++i)
    {
        auto next = std::make_shared<const std::vector<float>> (256, (float) i);
        published.store (next.get(), std::memory_order_release);
        pool.retire (std::move (current));
        current = std::move (next);
        pool.collect();
    }
    done = true;
    audio.join();
    epoch.blockFinished(); // two more blocks: nothing can hold a retired table any more
    epoch.blockFinished();
    pool.collect();
    EXPECT_EQ (pool.size(), 0u);
}
