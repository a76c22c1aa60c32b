#pragma once

#include <algorithm>
#include <atomic>

namespace qora
{
/**
    What a long piece of background work (decoding, an analysis pass, an export) is handed so
    it can stop early and say how far it got: an optional cancel flag it polls, and an optional
    fraction 0..1 it raises. A part of the work gets a sub-range (`part`), so its own 0..1 maps
    onto its share of the whole job. Cheap to copy; the flag and fraction outlive the work.

    Any thread; the fraction is written with relaxed stores and read by the editor's timer.
*/
struct JobProgress
{
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<float>* fraction = nullptr;
    float from = 0.0f;
    float to = 1.0f;

    bool cancelled() const noexcept { return cancel != nullptr && cancel->load (std::memory_order_relaxed); }

    /** Reports `done` (0..1) of this part. */
    void report (float done) const noexcept
    {
        if (fraction != nullptr)
            fraction->store (from + (to - from) * std::clamp (done, 0.0f, 1.0f), std::memory_order_relaxed);
    }

    /** The share [a, b] (fractions of this part) of the work, for a step of it. */
    JobProgress part (float a, float b) const noexcept
    {
        return { cancel, fraction, from + (to - from) * a, from + (to - from) * b };
    }
};
} // namespace qora
