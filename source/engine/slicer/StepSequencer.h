#pragma once

#include "engine/slicer/SlicePattern.h"
#include "engine/slicer/SliceTriggerQueue.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace qora
{
/**
    The 16-step sequencer of the slicer: four banks of 16 rows (one per slice) of 16 steps, with
    step probabilities, bar conditions and an optional groove. It runs inside SlicePlayer::render
    at the start of every block and queues a trigger (velocity 0.85) for every step that falls
    into the block.

    While the host plays, the position follows the host's position every block; otherwise PLAY
    runs it from its own position at the host tempo ("free-run"). A bar is always 16 steps.

    Threads: the message thread edits the steps, `activeBank`, the groove and PLAY (all atomics);
    the processor writes the host transport each block; `process` runs on the audio thread only;
    `currentStep` is written by the audio thread and polled by the editor.
*/
class StepSequencer
{
public:
    static constexpr int numBanks = 4;
    static constexpr int numRows = 16;
    static constexpr int numSteps = 16;
    static constexpr float triggerVelocity = 0.85f;

    StepSequencer();

    /** Message thread: PLAY on (restarts from the host position or 0) or off (position kept). */
    void setPlaying (bool shouldPlay) noexcept;
    bool isPlaying() const noexcept { return seqPlaying.load (std::memory_order_acquire); }

    /** Audio thread (the processor, once per block): tempo, end-of-block position, play state. */
    void setHostTransport (double bpm, double ppq, bool playing) noexcept;

    /** Message thread. The step of `row` in `bank` (indices are not checked beyond 0..3/15/15). */
    PatternStep& step (int bank, int row, int stepIndex) noexcept;
    const PatternStep& step (int bank, int row, int stepIndex) const noexcept;

    /** Message thread: every step of every bank back to off / 1.0 / Always. */
    void clearAllBanks() noexcept;

    /**
        Audio thread: finds the steps of this block and queues their triggers. `activeSlots` has
        bit j set when slice j can sound; steps of other rows never fire.
    */
    void process (int numSamples, double sampleRate, uint32_t activeSlots, SliceTriggerQueue& queue,
                  std::atomic<int32_t>& lastTriggered) noexcept;

    /** Audio thread's position in quarter notes (tests and diagnostics). */
    double getPosition() const noexcept { return seqPosition; }

    std::array<std::array<SlicePattern, numRows>, numBanks> banks {};
    std::atomic<int32_t> activeBank { 0 };
    std::atomic<int32_t> currentStep { 0 };
    std::atomic<bool> grooveOn { false };
    std::array<std::atomic<float>, numSteps> grooveOffsets {}; // 16th-note units

    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<bool> hostPlaying { false };

private:
    float nextRandom() noexcept;

    std::atomic<bool> seqPlaying { false };
    std::atomic<bool> restartPending { false };
    double seqPosition = 0.0; // audio thread only
    uint64_t rngState = 0;    // audio thread only

    static_assert (std::atomic<double>::is_always_lock_free);
};
} // namespace qora
