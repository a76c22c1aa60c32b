#include "engine/slicer/StepSequencer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qora
{
StepSequencer::StepSequencer()
{
    for (auto& g : grooveOffsets)
        g.store (0.0f);

    // Seeded once from the wall clock and the tick counters; results are not reproducible.
    const auto now = (uint64_t) std::chrono::system_clock::now().time_since_epoch().count();
    const auto ticks = (uint64_t) juce::Time::getHighResolutionTicks();
    rngState = now ^ (ticks << 21) ^ (uint64_t) juce::Time::getMillisecondCounter() ^ 0x9e3779b97f4a7c15ull;
    if (rngState == 0)
        rngState = 0x2545f4914f6cdd1dull;
}

void StepSequencer::setPlaying (bool shouldPlay) noexcept
{
    if (shouldPlay)
    {
        if (! seqPlaying.load (std::memory_order_acquire))
        {
            currentStep.store (0, std::memory_order_relaxed);
            restartPending.store (true, std::memory_order_release);
            seqPlaying.store (true, std::memory_order_release);
        }
    }
    else
    {
        seqPlaying.store (false, std::memory_order_release);
    }
}

void StepSequencer::setHostTransport (double bpm, double ppq, bool playing) noexcept
{
    hostBpm.store (bpm, std::memory_order_relaxed);
    hostPpq.store (ppq, std::memory_order_relaxed);
    hostPlaying.store (playing, std::memory_order_relaxed);
}

PatternStep& StepSequencer::step (int bank, int row, int stepIndex) noexcept
{
    return banks[(size_t) bank][(size_t) row].steps[(size_t) stepIndex];
}

const PatternStep& StepSequencer::step (int bank, int row, int stepIndex) const noexcept
{
    return banks[(size_t) bank][(size_t) row].steps[(size_t) stepIndex];
}

void StepSequencer::clearAllBanks() noexcept
{
    for (auto& bank : banks)
        for (auto& row : bank)
            for (auto& s : row.steps)
            {
                s.on.store (false);
                s.prob.store (1.0f);
                s.cond.store (0);
            }
}

float StepSequencer::nextRandom() noexcept
{
    // xorshift64*: small, lock-free, good enough for step probabilities.
    rngState ^= rngState >> 12;
    rngState ^= rngState << 25;
    rngState ^= rngState >> 27;
    const uint64_t r = rngState * 0x2545f4914f6cdd1dull;
    return (float) (r >> 40) * (1.0f / 16777216.0f); // 24 bits: [0, 1)
}

void StepSequencer::process (int numSamples, double sampleRate, uint32_t activeSlots,
                             SliceTriggerQueue& queue, std::atomic<int32_t>& lastTriggered) noexcept
{
    if (! seqPlaying.load (std::memory_order_acquire) || sampleRate <= 0.0)
        return;

    const double bpm = std::max (hostBpm.load (std::memory_order_relaxed), 20.0);
    const double blockBeats = (double) numSamples * bpm * (1.0 / 60.0) / sampleRate;
    const bool synced = hostPlaying.load (std::memory_order_relaxed);

    if (restartPending.exchange (false, std::memory_order_acq_rel))
        seqPosition = synced ? hostPpq.load (std::memory_order_relaxed) : 0.0;
    else if (synced)
        seqPosition = hostPpq.load (std::memory_order_relaxed);

    const double t = seqPosition;
    const double h = t + blockBeats;
    if (! std::isfinite (h) || std::abs (h) > 1.0e12) // a host position no grid can hold
    {
        seqPosition = 0.0;
        return;
    }
    const bool groove = grooveOn.load (std::memory_order_relaxed);
    const double e = groove ? 0.5 : 0.0;
    const int bank = std::clamp (activeBank.load (std::memory_order_relaxed), 0, numBanks - 1);

    const auto first = (int64_t) std::ceil (4.0 * t - e - 1e-9);
    const auto last = (int64_t) std::floor (4.0 * h + e - 1e-9);
    for (int64_t i = first; i <= last; ++i)
    {
        const int k = (int) (((i % numSteps) + numSteps) % numSteps);
        const double d = groove ? (double) grooveOffsets[(size_t) k].load (std::memory_order_relaxed) : 0.0;
        const double when = ((double) i + d) * 0.25;
        if (! (t <= when && when < h))
            continue;

        currentStep.store (k, std::memory_order_relaxed);
        const int64_t bar = (i - k) / numSteps;

        for (int j = 0; j < numRows; ++j)
        {
            if ((activeSlots & (1u << j)) == 0)
                continue;
            const auto& s = banks[(size_t) bank][(size_t) j].steps[(size_t) k];
            if (! s.on.load (std::memory_order_relaxed))
                continue;
            if (! PatternStep::conditionAllows (s.cond.load (std::memory_order_relaxed), bar))
                continue;
            const float prob = s.prob.load (std::memory_order_relaxed);
            if (prob < 0.999f && nextRandom() > prob)
                continue;
            queue.push ({ j, triggerVelocity });
            lastTriggered.store (j, std::memory_order_relaxed);
        }
    }
    seqPosition = h;
}
} // namespace qora
