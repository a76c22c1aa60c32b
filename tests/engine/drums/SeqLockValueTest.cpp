#include "engine/drums/SeqLockValue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using qora::SeqLockValue;

namespace
{
/** A record whose fields all hold the same number, so a torn copy shows. */
struct Record
{
    std::array<int32_t, 24> words {};
    static Record of (int32_t v)
    {
        Record r;
        r.words.fill (v);
        return r;
    }
    bool consistent() const
    {
        for (const auto w : words)
            if (w != words[0])
                return false;
        return true;
    }
};
} // namespace

TEST (SeqLockValueStress, TryLoadNeverSeesATornRecordAndKeepsTheLastGoodOne)
{
    SeqLockValue<Record> value (Record::of (0));
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        for (int32_t v = 1; ! stop.load (std::memory_order_relaxed); ++v)
        {
            value.store (Record::of (v));
            std::this_thread::yield(); // edits come and go; a store is a short window
        }
    });

    Record last = Record::of (-1);
    int refreshed = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const Record before = last;
        if (value.tryLoad (last))
        {
            ++refreshed;
            ASSERT_TRUE (last.consistent()) << i;
            ASSERT_GE (last.words[0], before.words[0]) << i; // never goes back in time
        }
        else
        {
            ASSERT_EQ (last.words, before.words) << i; // a busy store leaves the last good copy alone
        }
    }
    stop = true;
    writer.join();
    EXPECT_GT (refreshed, 0);
    EXPECT_TRUE (value.load().consistent());
}
