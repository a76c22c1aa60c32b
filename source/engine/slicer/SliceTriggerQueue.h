#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qora
{
/** One queued slice start. */
struct SliceTrigger
{
    int32_t slice = 0;
    float velocity = 0.0f;
};

/**
    A ring of 64 slice triggers with several producers (the message thread: computer keyboard and
    auditions; the audio thread: MIDI notes and the step sequencer) and one consumer (the audio
    thread, in SlicePlayer::render). Holds at most 63 pending triggers; a push into a full ring is
    dropped.

    Producers reserve a slot by a compare-and-swap on the write counter, fill it, then raise the
    slot's ready flag (release). The consumer stops at the first reserved slot that is not ready
    yet and picks it up in the next block, so it never waits. Counters run freely (32 bits) and
    are reduced modulo 64 to index the ring, which rules out ABA on the compare-and-swap.
*/
class SliceTriggerQueue
{
public:
    static constexpr uint32_t capacity = 64;

    /** Any thread. Returns false when the ring is full (the trigger is lost). */
    bool push (SliceTrigger trigger) noexcept
    {
        uint32_t w = writeCount.load (std::memory_order_relaxed);
        for (;;)
        {
            const uint32_t r = readCount.load (std::memory_order_acquire);
            if (w - r >= capacity - 1)
                return false;
            if (writeCount.compare_exchange_weak (w, w + 1, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed))
                break;
        }
        auto& entry = entries[w % capacity];
        entry.slice.store (trigger.slice, std::memory_order_relaxed);
        entry.velocity.store (trigger.velocity, std::memory_order_relaxed);
        entry.ready.store (true, std::memory_order_release);
        return true;
    }

    /** Audio thread only. Hands every ready trigger, in order, to `consume`. */
    template <typename Consumer>
    int drain (Consumer&& consume) noexcept
    {
        const uint32_t end = writeCount.load (std::memory_order_acquire);
        uint32_t r = readCount.load (std::memory_order_relaxed);
        int taken = 0;
        while (r != end)
        {
            auto& entry = entries[r % capacity];
            if (! entry.ready.load (std::memory_order_acquire))
                break; // reserved but still being written: next block
            const SliceTrigger t { entry.slice.load (std::memory_order_relaxed),
                                   entry.velocity.load (std::memory_order_relaxed) };
            entry.ready.store (false, std::memory_order_relaxed);
            ++r;
            readCount.store (r, std::memory_order_release);
            consume (t);
            ++taken;
        }
        return taken;
    }

    /** Any thread; a snapshot. */
    int pending() const noexcept
    {
        return (int) (writeCount.load (std::memory_order_acquire) - readCount.load (std::memory_order_acquire));
    }

private:
    struct Entry
    {
        std::atomic<int32_t> slice { 0 };
        std::atomic<float> velocity { 0.0f };
        std::atomic<bool> ready { false };
    };

    std::array<Entry, capacity> entries {};
    std::atomic<uint32_t> writeCount { 0 };
    std::atomic<uint32_t> readCount { 0 };

    static_assert (std::atomic<uint32_t>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};
} // namespace qora
