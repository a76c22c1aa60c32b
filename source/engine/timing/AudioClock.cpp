/*
 * Keeps a transport position (tempo, quarter-note position, sample position, bar and beat, loop
 * range) that either follows a host play head or runs on by itself block by block, and hands a
 * copy to readers on other threads. Each setter updates the working fields, recomputes bar and
 * beat, then calls publish(), which copies every field into the `published` atomics under a
 * sequence counter that is odd while writing. getPosition() retries until it sees the same even
 * counter before and after its loads, so it never returns a mix of two publishes. updateFromHost()
 * does not publish; its values reach readers at the next publish, such as advance().
 */
#include "AudioClock.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

namespace qora
{
namespace
{
    /** floor() as an int that stays defined for NaN, infinities and huge values. */
    int safeFloorToInt (double v) noexcept
    {
        // NaN and infinities give 0, and values outside the int range saturate at its limits, so
        // the cast below never overflows; floor(-0.5) gives -1.
        if (! std::isfinite (v))
            return 0;
        const double f = std::floor (v);
        if (f >= (double) std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (f <= (double) std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return (int) f;
    }
} // namespace

AudioClock::AudioClock() = default;

void AudioClock::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    publish();
    spdlog::info ("AudioClock prepared: {}Hz / max {} samples", sampleRate, maxBlockSize);
}

void AudioClock::setBpm (double newBpm)
{
    // Quarter notes are bpm / 60 × seconds, so the position is re-derived at the new tempo: at
    // 48000 Hz and 120 BPM, sample 96000 is 2 s, which is 4 quarter notes.
    const double clamped = juce::jlimit (minBpm, maxBpm, std::isfinite (newBpm) ? newBpm : 120.0);
    bpm.store (clamped, std::memory_order_relaxed);
    // Before prepare() the sample rate is 0, and the quarter-note position is left unchanged
    // rather than divided by it.
    if (sampleRate > 0.0)
        ppqPosition = clamped * (1.0 / 60.0) / sampleRate * (double) samplePosition.load();
    updateBarAndBeat();
    publish();
    spdlog::info ("AudioClock: BPM set to {:.2f}", clamped);
}

void AudioClock::setTimeSignature (int newNumerator, int newDenominator)
{
    // A zero denominator makes the bar infinitely long; updateBarAndBeat() then gives bar 1 with
    // barStartPpq 0.
    numerator = newNumerator;
    denominator = newDenominator;
    updateBarAndBeat();
    publish();
}

bool AudioClock::updateFromHost (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return false;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return false;

    playing = position->getIsPlaying();

    if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && std::isfinite (*hostBpm))
    {
        const double clamped = juce::jlimit (minBpm, maxBpm, *hostBpm);
        // Host tempo changes of 0.001 BPM or less are ignored.
        if (std::abs (clamped - bpm.load (std::memory_order_relaxed)) > 0.001)
            bpm.store (clamped, std::memory_order_relaxed);
    }

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
        ppqPosition = *ppq;

    if (const auto sig = position->getTimeSignature(); sig.hasValue())
    {
        numerator = sig->numerator;
        denominator = sig->denominator;
    }

    // Without loop points from the host, the previous loop range and looping flag stay as they
    // are.
    if (const auto loop = position->getLoopPoints(); loop.hasValue())
    {
        loopStart = loop->ppqStart;
        loopEnd = loop->ppqEnd;
        looping = position->getIsLooping();
    }

    // Without a host sample time, the sample position is derived from the quarter-note position at
    // the current tempo.
    if (const auto samples = position->getTimeInSamples(); samples.hasValue())
        samplePosition.store (*samples, std::memory_order_relaxed);
    else
        samplePosition.store (ppqToSamples (ppqPosition), std::memory_order_relaxed);

    updateBarAndBeat();
    return true;
}

void AudioClock::advance (int numSamples)
{
    // The span is captured before the position moves, so it describes the block about to be
    // rendered from its first sample.
    blockSpan.playing = playing;
    blockSpan.bpm = bpm.load (std::memory_order_relaxed);
    blockSpan.startPpq = ppqPosition;
    blockSpan.looping = looping && loopEnd > loopStart;
    blockSpan.loopStart = loopStart;
    blockSpan.loopEnd = loopEnd;

    if (playing && sampleRate > 0.0)
    {
        // q is quarter notes per sample: at 120 BPM and 48000 Hz, a 512-sample block moves about
        // 0.0213 quarter notes.
        const double q = bpm.load (std::memory_order_relaxed) * (1.0 / 60.0) / sampleRate;
        const double e = ppqPosition + numSamples * q;

        // Passing the loop end wraps back by the loop length (loop 4..8, e = 8.1 gives 4.1), and
        // the sample position is recomputed from ppq rather than advanced.
        if (looping && loopEnd > loopStart && e >= loopEnd)
        {
            ppqPosition = e - loopEnd + loopStart;
            samplePosition.store (ppqToSamples (ppqPosition), std::memory_order_relaxed);
        }
        else
        {
            ppqPosition = e;
            samplePosition.fetch_add (numSamples, std::memory_order_relaxed);
        }
        updateBarAndBeat();
    }
    publish();
}

int64_t AudioClock::ppqToSamples (double ppq) const noexcept
{
    const double tempo = bpm.load (std::memory_order_relaxed);
    if (tempo <= 0.0 || sampleRate <= 0.0)
        return 0;
    // With 120 BPM at 48000 Hz, 4 quarter notes give 96000 samples.
    const double samples = ppq * 60.0 * (sampleRate / tempo);
    if (! std::isfinite (samples))
        return 0;
    return (int64_t) samples; // truncation toward zero
}

double AudioClock::quarterNotesPerBar() const noexcept
{
    // 4/4 gives 4 quarter notes per bar and 6/8 gives 3.
    return (4.0 / denominator) * numerator;
}

void AudioClock::updateBarAndBeat() noexcept
{
    const double p = quarterNotesPerBar();
    // Bar and beat are 1-based, and the beat counts quarter notes from the bar start: ppq 9.5 in
    // 4/4 gives bar 3, barStartPpq 8, beat 2.
    const int bars = safeFloorToInt (ppqPosition / p);
    bar = bars + 1;
    barStartPpq = std::isfinite (p) ? bars * p : 0.0;
    beat = safeFloorToInt (ppqPosition - barStartPpq) + 1;
}

void AudioClock::publish() noexcept
{
    // The counter is raised with a plain load and store, so two publishes must not run at once;
    // the odd value marks the snapshot as being written.
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    const double p = quarterNotesPerBar();
    const double fraction = p > 0.0 ? std::fmod (ppqPosition - barStartPpq, 1.0) : 0.0;
    constexpr auto r = std::memory_order_relaxed;
    published.bpm.store (bpm.load (r), r);
    published.sampleRate.store (sampleRate, r);
    published.samplePosition.store (samplePosition.load (r), r);
    published.ppqPosition.store (ppqPosition, r);
    published.barStartPpq.store (barStartPpq, r);
    published.bar.store (bar, r);
    published.beat.store (beat, r);
    published.beatFraction.store (fraction, r);
    published.numerator.store (numerator, r);
    published.denominator.store (denominator, r);
    published.playing.store (playing, r);
    published.looping.store (looping, r);
    published.loopStart.store (loopStart, r);
    published.loopEnd.store (loopEnd, r);

    // Even again with release, so a reader that sees this value also sees every field stored
    // above.
    sequence.store (s + 2, std::memory_order_release);
}

ClockPosition AudioClock::getPosition() const
{
    constexpr auto r = std::memory_order_relaxed;
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        // An odd counter means a publish is under way; the loop spins until it ends.
        if ((before & 1) != 0)
            continue;

        ClockPosition p;
        p.bpm = published.bpm.load (r);
        p.sampleRate = published.sampleRate.load (r);
        p.samplePosition = published.samplePosition.load (r);
        p.ppqPosition = published.ppqPosition.load (r);
        p.barStartPpq = published.barStartPpq.load (r);
        p.bar = published.bar.load (r);
        p.beat = published.beat.load (r);
        p.beatFraction = published.beatFraction.load (r);
        p.numerator = published.numerator.load (r);
        p.denominator = published.denominator.load (r);
        p.playing = published.playing.load (r);
        p.looping = published.looping.load (r);
        p.loopStart = published.loopStart.load (r);
        p.loopEnd = published.loopEnd.load (r);

        std::atomic_thread_fence (std::memory_order_acquire);
        // A changed counter means a publish overlapped the loads, so the copy is discarded and
        // read again.
        if (sequence.load (r) == before)
            return p;
    }
}
} // namespace qora
