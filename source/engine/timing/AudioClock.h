#pragma once

#include "ClockPosition.h"
#include "TransportSpan.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace qora
{
/**
    The processor's model of musical time. Once per audio block it follows the host's transport,
    advances over the block and publishes a ClockPosition that any thread can read without locks
    (a sequence counter: the writer never waits, readers retry while a write overlaps).

    Threads: updateFromHost / advance on the audio thread; prepare / setBpm / setTimeSignature on
    the thread that prepares the processor (processing suspended); getPosition and getBpm anywhere.
*/
class AudioClock
{
public:
    AudioClock();

    void prepare (double sampleRate, int maxBlockSize);
    void setBpm (double newBpm);
    void setTimeSignature (int numerator, int denominator);

    /** Takes the host's transport. Returns false (and changes nothing) without a position. */
    bool updateFromHost (juce::AudioPlayHead* playHead);
    void advance (int numSamples);

    /**
        Audio thread, after `advance`: the host time the block just advanced over, from its
        first sample (the published snapshot holds the position at its end).
    */
    const TransportSpan& getBlockSpan() const noexcept { return blockSpan; }

    /** The last published snapshot; safe from any thread. */
    ClockPosition getPosition() const;

    /** The live tempo; an atomic, so the editor may read it while audio runs. */
    double getBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int64_t getSamplePosition() const noexcept { return samplePosition.load (std::memory_order_relaxed); }
    double getPpqPosition() const noexcept { return ppqPosition; }
    bool isPlaying() const noexcept { return playing; }

    int64_t ppqToSamples (double ppq) const noexcept;

    static constexpr double minBpm = 20.0;
    static constexpr double maxBpm = 999.0;

private:
    void updateBarAndBeat() noexcept;
    void publish() noexcept;
    double quarterNotesPerBar() const noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    std::atomic<double> bpm { 120.0 };
    bool playing = false;
    std::atomic<int64_t> samplePosition { 0 };
    double ppqPosition = 0.0;
    double barStartPpq = 0.0;
    int bar = 1;
    int beat = 1;
    int numerator = 4;
    int denominator = 4;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 8.0;
    TransportSpan blockSpan;

    // Published snapshot: every field is its own atomic so that a racing reader is well defined;
    // the sequence counter tells the reader whether its copy is consistent.
    struct PublishedFields
    {
        std::atomic<double> bpm { 120.0 }, sampleRate { 44100.0 }, ppqPosition { 0.0 },
            barStartPpq { 0.0 }, beatFraction { 0.0 }, loopStart { 0.0 }, loopEnd { 0.0 };
        std::atomic<int64_t> samplePosition { 0 };
        std::atomic<int> bar { 1 }, beat { 1 }, numerator { 4 }, denominator { 4 };
        std::atomic<bool> playing { false }, looping { false };
    };
    std::atomic<int32_t> sequence { 0 };
    PublishedFields published;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<int64_t>::is_always_lock_free);
};
} // namespace qora
