/*
 * Turns host time, or its own free-running clock, into slice starts. Each block, `process` picks
 * the quarter-note span the block covers, splits it at host loop wraps, and hands each piece to
 * `fireWindow`. `fireWindow` maps 16th-note grid indices to sample offsets and fires the rows
 * whose switch, bar condition and probability allow it. `seqPosition`, `windowEnd` and
 * `continuous` carry the window edge from block to block, so that steps are neither dropped nor
 * doubled.
 */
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
    // xorshift needs a nonzero state, because a zero state stays zero forever.
    rngState = now ^ (ticks << 21) ^ (uint64_t) juce::Time::getMillisecondCounter() ^ 0x9e3779b97f4a7c15ull;
    if (rngState == 0)
        rngState = 0x2545f4914f6cdd1dull;
}

void StepSequencer::setPlaying (bool shouldPlay) noexcept
{
    if (shouldPlay)
    {
        // Only a stopped-to-playing change resets the step; pressing PLAY while already playing
        // keeps the position.
        if (! seqPlaying.load (std::memory_order_acquire))
        {
            currentStep.store (0, std::memory_order_relaxed);
            restartPending.store (true, std::memory_order_release);
            // This is stored after `restartPending`, so an audio thread that sees playing through
            // its acquire load also sees the restart request.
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
    TransportSpan span;
    span.playing = playing;
    span.bpm = bpm;
    span.startPpq = ppq;
    // Fields not set here keep their TransportSpan defaults.
    hostSpan = span;
}

PatternStep& StepSequencer::step (int bank, int row, int stepIndex) noexcept
{
    // Indices are not checked, so callers must keep bank within 0..3 and row and step within
    // 0..15.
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
    // The top 24 bits times 2^-24 give a float in [0, 1) that never rounds up to 1.
    return (float) (r >> 40) * (1.0f / 16777216.0f); // 24 bits: [0, 1)
}

void StepSequencer::process (int numSamples, double sampleRate, uint32_t activeSlots,
                             SliceEventList& events, std::atomic<int32_t>& lastTriggered) noexcept
{
    if (! seqPlaying.load (std::memory_order_acquire) || sampleRate <= 0.0)
    {
        // The next played block must not join its window onto a stale `windowEnd`.
        continuous = false;
        return;
    }

    const auto& span = hostSpan;
    const double q = span.quarterNotesPerSample (sampleRate);
    const bool synced = span.playing;
    const bool restart = restartPending.exchange (false, std::memory_order_acq_rel);
    const int n = std::max (numSamples, 0);

    // While the host plays, its position wins; a pending restart only matters in free-run.
    double t = seqPosition; // free-run goes on from where the last block ended
    if (synced)
        t = span.startPpq;
    else if (restart)
        t = 0.0;

    const double ahead = t + (double) n * q;
    // `! (q > 0.0)` also rejects a NaN tempo.
    if (! (q > 0.0) || ! std::isfinite (ahead) || std::abs (ahead) > 1.0e12) // no grid can hold it
    {
        seqPosition = 0.0;
        continuous = false;
        return;
    }

    // A block that starts where the last one ended (within half a sample of host jitter) opens
    // its window exactly where the last window closed, so no step is lost or fired twice.
    double from = t - 0.5 * q;
    if (! restart && continuous && std::abs (t - seqPosition) <= 0.5 * q)
        from = windowEnd;

    // `base` is the quarter-note position that sample 0 of the block would have in the current
    // run of the host loop; each wrap inside the block moves it back by the loop's length.
    double base = t;
    double segmentStart = t;
    constexpr int maxWrapsPerBlock = 64;
    for (int wraps = 0;; ++wraps)
    {
        const double blockEnd = base + (double) n * q;
        // Example with loop 4..8, t = 7.9, q = 0.0005, n = 512: blockEnd is 8.156, so [from, 8)
        // fires first. Then base becomes 3.9, and quarter 4 lands at sample (4 - 3.9) / 0.0005 =
        // 200.
        if (synced && span.looping && wraps < maxWrapsPerBlock && segmentStart < span.loopEnd
            && blockEnd >= span.loopEnd)
        {
            fireWindow (from, span.loopEnd, base, q, n, activeSlots, events, lastTriggered);
            base -= span.loopEnd - span.loopStart;
            from = segmentStart = span.loopStart;
            continue;
        }
        // Times that round to sample n belong to the next block.
        const double to = base + ((double) n - 0.5) * q;
        fireWindow (from, to, base, q, n, activeSlots, events, lastTriggered);
        windowEnd = to;
        seqPosition = blockEnd;
        continuous = true;
        break;
    }
}

void StepSequencer::fireWindow (double from, double to, double base, double q, int numSamples,
                                uint32_t activeSlots, SliceEventList& events,
                                std::atomic<int32_t>& lastTriggered) noexcept
{
    if (! (to > from))
        return;

    const bool groove = grooveOn.load (std::memory_order_relaxed);
    // Widens the index range by half a step so that grooved steps are still tried; the exact test
    // on `when` follows.
    const double e = groove ? 0.5 : 0.0; // a groove shifts a step by at most half a step
    const int bank = std::clamp (activeBank.load (std::memory_order_relaxed), 0, numBanks - 1);
    const int lastOffset = std::max (numSamples - 1, 0);

    const auto first = (int64_t) std::ceil (4.0 * from - e - 1e-9);
    // Caps one window at 16385 grid indices.
    const auto last = std::min ((int64_t) std::floor (4.0 * to + e + 1e-9), first + 16384);
    for (int64_t i = first; i <= last; ++i)
    {
        // A positive modulo, so i = -1 gives step 15.
        const int k = (int) (((i % numSteps) + numSteps) % numSteps);
        const double d = groove ? (double) grooveOffsets[(size_t) k].load (std::memory_order_relaxed) : 0.0;
        const double when = ((double) i + d) * 0.25;
        if (! (from <= when && when < to))
            continue;

        const int offset = (int) std::clamp (std::floor ((when - base) / q + 0.5), 0.0, (double) lastOffset);
        currentStep.store (k, std::memory_order_relaxed);
        // i - k is a multiple of 16, so this division is exact even below zero: i = -1 gives bar
        // -1.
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
            // A probability of 0.999 or more counts as always and draws no random number.
            if (prob < 0.999f && nextRandom() > prob)
                continue;
            events.add ({ SliceEvent::Kind::start, j, triggerVelocity, offset });
            lastTriggered.store (j, std::memory_order_relaxed);
        }
    }
}
} // namespace qora
