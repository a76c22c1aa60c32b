#pragma once

namespace qora
{
/**
    The host time one audio block covers: the position at its first sample, the tempo that moves
    it across the block, and the host loop that may send it back inside the block. Filled by the
    clock for the block being processed; read by the step sequencer on the same (audio) thread.
*/
struct TransportSpan
{
    bool playing = false;
    double bpm = 120.0;
    /** Host position in quarter notes at the block's first sample. */
    double startPpq = 0.0;
    /** A host loop is active and well formed (loopEnd > loopStart). */
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    /** Quarter notes per sample at `sampleRate` (the tempo never drops below 20 BPM here). */
    double quarterNotesPerSample (double sampleRate) const noexcept
    {
        const double tempo = bpm > 20.0 ? bpm : 20.0;
        return sampleRate > 0.0 ? tempo * (1.0 / 60.0) / sampleRate : 0.0;
    }
};
} // namespace qora
