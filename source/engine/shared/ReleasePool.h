#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qora
{
/**
    Counts completed audio blocks. The audio thread calls blockFinished() at the end of every
    block; other threads use the count to know when the audio thread can no longer hold a
    pointer it loaded before an object was retired.
*/
class AudioEpoch
{
public:
    /** Audio thread, at the end of each block. */
    void blockFinished() noexcept { count.fetch_add (1, std::memory_order_acq_rel); }
    /** Any thread. */
    uint64_t current() const noexcept { return count.load (std::memory_order_acquire); }

private:
    std::atomic<uint64_t> count { 0 };
};

/**
    Keeps objects that the audio thread may read (sample buffers, slice tables, stretched sets)
    alive until nobody else can use them, so that the audio thread never frees memory.

    - Publishing side (message, loader or worker threads): `retain` every object when it is
      published (and keep holding it until it is replaced), then `retire` it when a newer
      object replaces it.
    - The audio thread reads published objects through raw pointers (loaded once per block) and
      may copy the shared_ptr of a buffer into a voice; dropping such a copy never frees, because
      the pool still holds one.
    - `collect` (any non-audio thread, e.g. on every publish or from a timer) frees a retired
      entry once the pool holds its only reference and at least one whole audio block has
      finished since it was retired (so no block still works with a raw pointer to it).

    Threads: all members may be called from any thread except the audio thread.
*/
class ReleasePool
{
public:
    explicit ReleasePool (const AudioEpoch& epochToUse) : epoch (epochToUse) {}
    ~ReleasePool() = default;

    /**
        Marks an object as replaced: it will be freed once no voice and no block can use it. An
        object may be retired again while still pooled (pads share one buffer, and each that
        lets it go retires it): it keeps one entry, so the pool's is the last reference once
        everyone else has let go.
    */
    void retire (std::shared_ptr<const void> object)
    {
        if (object == nullptr)
            return;
        std::lock_guard<std::mutex> lock (mutex);
        const auto now = epoch.current();
        for (auto& e : entries)
            if (e.object == object)
            {
                e.retiredAt = now;
                return;
            }
        entries.push_back ({ std::move (object), now });
    }

    /** Frees whatever is safe to free now. Returns how many objects were released. */
    int collect()
    {
        std::vector<std::shared_ptr<const void>> toFree;
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto now = epoch.current();
            for (auto it = entries.begin(); it != entries.end();)
            {
                if (it->object.use_count() == 1 && now >= it->retiredAt + 2)
                {
                    toFree.push_back (std::move (it->object));
                    it = entries.erase (it);
                }
                else
                    ++it;
            }
        }
        return (int) toFree.size(); // freed here, outside the lock
    }

    /** Frees everything retired (only when the audio thread is known to be stopped). */
    void clearAll()
    {
        std::lock_guard<std::mutex> lock (mutex);
        entries.clear();
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return entries.size();
    }

private:
    struct Entry
    {
        std::shared_ptr<const void> object;
        uint64_t retiredAt = 0;
    };

    const AudioEpoch& epoch;
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};
} // namespace qora
