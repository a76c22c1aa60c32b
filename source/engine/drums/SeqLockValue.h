#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qora
{
/**
    A small trivially copyable record handed from one writer thread to reader threads through a
    sequence counter: the writer makes the counter odd, stores the words, makes it even again;
    a reader retries while the counter is odd or changed during its copy, so it never sees a
    half-written record. The payload is stored as relaxed atomic words, which keeps the hand-over
    free of data races in the C++ memory model.

    Threads: `store` from one thread at a time (callers serialise writers, e.g. under a lock);
    `load` from any non-real-time thread (it retries while a store is in progress, which can last
    as long as the writer is preempted); `tryLoad` from the audio thread, which never waits: when
    a store is in progress it leaves the caller's last good copy as it is.
*/
template <typename T>
class SeqLockValue
{
    static_assert (std::is_trivially_copyable_v<T>);
    static constexpr size_t numWords = (sizeof (T) + sizeof (uint32_t) - 1) / sizeof (uint32_t);
    static_assert (std::atomic<uint32_t>::is_always_lock_free);

public:
    SeqLockValue() { store (T {}); }
    explicit SeqLockValue (const T& initial) { store (initial); }

    void store (const T& value) noexcept
    {
        std::array<uint32_t, numWords> words {};
        std::memcpy (words.data(), &value, sizeof (T));
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (size_t i = 0; i < numWords; ++i)
            data[i].store (words[i], std::memory_order_relaxed);
        sequence.store (s + 2, std::memory_order_release);
    }

    /**
        Copies the value into `out` unless a store overlaps every one of a few attempts; then
        `out` is left untouched and the result is false. Never waits, never allocates.
    */
    bool tryLoad (T& out) const noexcept
    {
        constexpr int attempts = 4;
        std::array<uint32_t, numWords> words {};
        for (int a = 0; a < attempts; ++a)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            for (size_t i = 0; i < numWords; ++i)
                words[i] = data[i].load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (static_cast<void*> (&out), words.data(), sizeof (T));
                return true;
            }
        }
        return false;
    }

    T load() const noexcept
    {
        T value {};
        while (! tryLoad (value)) {} // a store is in progress: try again
        return value;
    }

private:
    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<uint32_t>, numWords> data {};
};
} // namespace qora
