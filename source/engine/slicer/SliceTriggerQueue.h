#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace qora
{
/** One queued slice start. */
struct SliceTrigger
{
    int32_t slice = 0;
    float velocity = 0.0f;
};

/**
    Slice starts handed to the audio thread by other threads (the computer keyboard and the
    auditions of the editor). Any number of producers, one consumer (the audio thread, in
    SlicePlayer::render). Holds at most 63 pending triggers; a push that finds it full is lost.

    A ring of 64 entries, each one atomic 64-bit word holding the trigger, its ticket (the low 24
    bits of the write counter it was reserved at) and a state. A producer reserves a ticket with a
    compare-and-swap on the write counter, then publishes its whole entry with one
    compare-and-swap on the word. The consumer takes entries in ticket order. Nothing can stall
    it: when the entry at the read position is reserved but not yet published (its producer was
    preempted in between), the consumer marks it abandoned and goes on; the late producer's
    publish then fails and it reserves a new ticket, so its trigger comes later, never lost and
    never out of that producer's own order.
*/
class SliceTriggerQueue
{
public:
    static constexpr uint32_t capacity = 64;
    static constexpr uint32_t maxPending = capacity - 1;

    /** A reserved ticket that its producer has not published yet; empty when the ring was full. */
    struct Reservation
    {
        uint32_t ticket = 0;
        bool valid = false;
        explicit operator bool() const noexcept { return valid; }
    };

    SliceTriggerQueue() noexcept
    {
        for (uint32_t i = 0; i < capacity; ++i)
            entries[i].store (pack (i - capacity, abandoned, 0, 0.0f), std::memory_order_relaxed);
    }

    /** Any thread. Returns false when 63 triggers are pending (the trigger is lost). */
    bool push (SliceTrigger trigger) noexcept
    {
        const auto r = reserve();
        return r && publish (r, trigger);
    }

    /** Any thread: the first half of `push`. Every reservation is to be published once. */
    Reservation reserve() noexcept
    {
        uint32_t w = writeCount.load (std::memory_order_relaxed);
        do
        {
            if (w - readCount.load (std::memory_order_acquire) >= maxPending)
                return {};
        } while (! writeCount.compare_exchange_weak (w, w + 1, std::memory_order_acq_rel,
                                                     std::memory_order_relaxed));
        return { w, true };
    }

    /**
        The producer that reserved `r`: stores the trigger under its ticket. When the consumer
        gave the ticket up meanwhile, the trigger goes in again under a new one; false only
        when the ring has filled up by then (the trigger is lost).
    */
    bool publish (Reservation r, SliceTrigger trigger) noexcept
    {
        for (int attempt = 0; attempt < 8 && r; ++attempt)
        {
            auto& entry = entries[r.ticket % capacity];
            uint64_t seen = entry.load (std::memory_order_acquire);
            // The entry may be filled only while it holds an older round than this ticket. When
            // it holds this ticket, the consumer abandoned it; when it holds a newer one, the
            // consumer abandoned it and another producer has reused the entry since. Either
            // way the trigger goes in again under a new ticket.
            for (;;)
            {
                const uint32_t age = ((r.ticket & ticketMask) - ticketOf (seen)) & ticketMask;
                if (age == 0 || age > ticketMask / 2)
                    break;
                if (entry.compare_exchange_weak (seen, pack (r.ticket, ready, trigger.slice, trigger.velocity),
                                                 std::memory_order_release, std::memory_order_acquire))
                    return true;
            }
            r = reserve();
        }
        return false;
    }

    /** Audio thread only. Hands every published trigger, in ticket order, to `consume`. */
    template <typename Consumer>
    int drain (Consumer&& consume) noexcept
    {
        const uint32_t end = writeCount.load (std::memory_order_acquire);
        uint32_t r = readCount.load (std::memory_order_relaxed);
        int taken = 0;
        while (r != end)
        {
            auto& entry = entries[r % capacity];
            uint64_t word = entry.load (std::memory_order_acquire);
            if (ticketOf (word) != (r & ticketMask))
            {
                // Reserved, not published: give the ticket up (unless it is published right now).
                if (! entry.compare_exchange_strong (word, pack (r, abandoned, 0, 0.0f), std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
                    continue; // published meanwhile: read it again
            }
            else if (stateOf (word) == ready)
            {
                consume (SliceTrigger { sliceOf (word), velocityOf (word) });
                ++taken;
            }
            ++r;
            readCount.store (r, std::memory_order_release);
        }
        return taken;
    }

    /** Any thread; a snapshot of the triggers reserved and not yet taken. */
    int pending() const noexcept
    {
        return (int) (writeCount.load (std::memory_order_acquire) - readCount.load (std::memory_order_acquire));
    }

private:
    // Word layout: ticket (24 bits) | state (2) | slice (6) | velocity (the float's 32 bits).
    static constexpr uint32_t ready = 1, abandoned = 2;
    static constexpr uint32_t ticketMask = 0xFFFFFFu;

    static uint64_t pack (uint32_t ticket, uint32_t state, int32_t slice, float velocity) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &velocity, sizeof (bits));
        return ((uint64_t) (ticket & ticketMask) << 40) | ((uint64_t) (state & 3u) << 38)
               | ((uint64_t) ((uint32_t) slice & 63u) << 32) | bits;
    }
    static uint32_t ticketOf (uint64_t w) noexcept { return (uint32_t) (w >> 40) & ticketMask; }
    static uint32_t stateOf (uint64_t w) noexcept { return (uint32_t) (w >> 38) & 3u; }
    static int32_t sliceOf (uint64_t w) noexcept { return (int32_t) ((w >> 32) & 63u); }
    static float velocityOf (uint64_t w) noexcept
    {
        const auto bits = (uint32_t) w;
        float v = 0.0f;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

    std::array<std::atomic<uint64_t>, capacity> entries {};
    std::atomic<uint32_t> writeCount { 0 };
    std::atomic<uint32_t> readCount { 0 };

    static_assert (std::atomic<uint64_t>::is_always_lock_free);
    static_assert (std::atomic<uint32_t>::is_always_lock_free);
};
} // namespace qora
