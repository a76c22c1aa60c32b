#pragma once

#include "MidiEvent.h"

namespace qora
{
class AudioClock;

/**
    The processor's MIDI side channel. It receives every block's sorted event list after the
    clock has moved. No stage (device I/O, MIDI clock, controller mapping, monitor) is switched
    on, so process() leaves the block as it is; note routing does not pass through here.
*/
class MidiEngine
{
public:
    /** Called from prepareToPlay, while processing is suspended. */
    void prepare (double sampleRate, int blockSize, AudioClock* clock);

    /** Audio thread. Does nothing before the first prepare. */
    void process (MidiEventBlock& block, int numSamples) noexcept;

    const MidiEventBlock& getOutput() const noexcept { return output; }

private:
    AudioClock* clock = nullptr;
    double sampleRate = 44100.0;
    MidiEventBlock output;
};
} // namespace qora
