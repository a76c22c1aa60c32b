#pragma once

#include "engine/slicer/SliceEventList.h"
#include "engine/slicer/SlicePattern.h"
#include "engine/timing/TransportSpan.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace qora
{
/**
    The 16-step sequencer of the slicer: four banks of 16 rows (one per slice) of 16 steps, with
    step probabilities, bar conditions and an optional groove. It runs inside SlicePlayer::render
    at the start of every block and adds a slice start (velocity 0.85) for every step that falls
    into the block, at the step's own sample offset.

    Timing: a block covers the host time from its first sample to its end (TransportSpan). A
    step belongs to the block whose samples hold its exact time rounded to the nearest sample
    (halves round up), so every step lands on its own sample and falls into exactly one block
    while the host moves on continuously. A host loop that wraps inside the block is followed:
    the steps before the loop end land before the wrap sample, those after the loop start after
    it. While the host plays, every block re-anchors to the host's position (jumps, loops and
    tempo changes are followed block by block); otherwise PLAY runs from its own position at the
    host tempo ("free-run"), starting at the first sample of the first block after PLAY.

    Bars are counted from host position 0 (global step 0 is the 16th note at quarter note 0), so
    a loop back to bar 1 counts bar 1 again. A bar is always 16 steps, whatever the host's time
    signature.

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

    /** Audio thread (the processor, once per block): the host time the next block covers. */
    void setHostSpan (const TransportSpan& span) noexcept { hostSpan = span; }
    /** Audio thread: a host span without a loop, starting at `ppq` at the block's first sample. */
    void setHostTransport (double bpm, double ppq, bool playing) noexcept;

    /** Message thread. The step of `row` in `bank` (indices are not checked beyond 0..3/15/15). */
    PatternStep& step (int bank, int row, int stepIndex) noexcept;
    const PatternStep& step (int bank, int row, int stepIndex) const noexcept;

    /** Message thread: every step of every bank back to off / 1.0 / Always. */
    void clearAllBanks() noexcept;

    /**
        Audio thread: finds the steps of this block and adds their slice starts to `events` at
        their sample offsets. `activeSlots` has bit j set when slice j can sound; steps of other
        rows never fire.
    */
    void process (int numSamples, double sampleRate, uint32_t activeSlots, SliceEventList& events,
                  std::atomic<int32_t>& lastTriggered) noexcept;

    /** Audio thread: the position in quarter notes where the next block starts (tests, diagnostics). */
    double getPosition() const noexcept { return seqPosition; }

    std::array<std::array<SlicePattern, numRows>, numBanks> banks {};
    std::atomic<int32_t> activeBank { 0 };
    std::atomic<int32_t> currentStep { 0 };
    std::atomic<bool> grooveOn { false };
    std::array<std::atomic<float>, numSteps> grooveOffsets {}; // 16th-note units

private:
    float nextRandom() noexcept;

    /**
        Fires the steps whose time F lies in [from, to) quarter notes; a step lands at sample
        floor((F - base) / q + 0.5) of the block, limited to 0..numSamples - 1.
    */
    void fireWindow (double from, double to, double base, double q, int numSamples, uint32_t activeSlots,
                     SliceEventList& events, std::atomic<int32_t>& lastTriggered) noexcept;

    std::atomic<bool> seqPlaying { false };
    std::atomic<bool> restartPending { false };

    // Audio thread only.
    TransportSpan hostSpan;
    double seqPosition = 0.0;     // where the next block starts, in quarter notes
    double windowEnd = 0.0;       // upper edge of the last block's step window
    bool continuous = false;      // the next block may start its window at `windowEnd`
    uint64_t rngState = 0;
};
} // namespace qora
