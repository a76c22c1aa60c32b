// The allocation counter the audio-callback tests rely on: it must see every kind of heap call
// made inside its scope on its thread, and nothing else. Were it to stop counting, the checks
// for zero allocations in the callback would pass without looking.

#include "AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace
{
/** Keeps the compiler from dropping an allocation whose result is never used. */
void keep (const void* p) { asm volatile ("" : : "g"(p) : "memory"); }

struct alignas (64) Wide
{
    float lanes[16];
};
} // namespace

TEST (AllocationCounter, CountsEveryHeapCallInsideItsScopeOnItsThread)
{
    // Each allocation and each free is at least one call (where the C allocator is counted
    // too, operator new's own malloc counts again).
    struct Case
    {
        const char* what;
        std::function<void()> work;
        size_t atLeast;
    };
    const Case cases[] = {
        { "new and delete", [] { auto* p = new int (7); keep (p); delete p; }, 2 },
        { "new[] and delete[]", [] { auto* p = new float[64]; keep (p); delete[] p; }, 2 },
        { "over-aligned new", [] { auto p = std::make_unique<Wide>(); keep (p.get()); }, 2 },
        { "a growing vector", [] { std::vector<float> v; for (int i = 0; i < 100; ++i) v.push_back ((float) i); keep (v.data()); }, 2 },
        { "a JUCE string", [] { juce::String s ("a long enough text to need the heap"); s << 42; keep (s.toRawUTF8()); }, 1 },
        { "a shared pointer", [] { auto p = std::make_shared<std::vector<int>> (8); keep (p.get()); }, 4 },
    };
    for (const auto& c : cases)
    {
        qora::test::ScopedAllocationCount allocations;
        c.work();
        EXPECT_GE (allocations.count(), c.atLeast) << c.what;
    }

    if (qora::test::ScopedAllocationCount::countsCAllocator())
    {
        // Through a pointer the compiler cannot see through, so the calls really happen.
        void* (*volatile allocate) (size_t) = std::malloc;
        void* (*volatile reallocate) (void*, size_t) = std::realloc;
        void (*volatile release) (void*) = std::free;
        qora::test::ScopedAllocationCount allocations;
        void* p = allocate (100);
        p = reallocate (p, 10000);
        release (p);
        EXPECT_EQ (allocations.count(), 3u) << "malloc, realloc and free";
    }
}

TEST (AllocationCounter, CountsNeitherOtherThreadsNorEarlierScopes)
{
    size_t inside = 0;
    {
        qora::test::ScopedAllocationCount allocations;
        std::thread other ([] {
            for (int i = 0; i < 100; ++i)
            {
                auto p = std::make_unique<int> (i);
                keep (p.get());
            }
        });
        other.join();
        // Starting and joining a thread allocates its state here; the other thread's 200 calls
        // are not counted.
        EXPECT_LT (allocations.count(), 20u);
        inside = allocations.count();
    }
    ASSERT_GT (inside, 0u);
    qora::test::ScopedAllocationCount allocations;
    EXPECT_EQ (allocations.count(), 0u) << "a new scope starts from zero, not from the " << inside << " before";
}
