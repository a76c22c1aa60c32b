#pragma once

#include "DrumSynth.h"

namespace qora::gen
{
/** A short groove played with the factory sounds, for trying the slicer at once. */
class DemoLoop
{
public:
    /** `bars` bars of 4/4 at `bpm`, stereo, at the synth's rate. Deterministic. */
    static juce::AudioBuffer<float> render (const DrumSynth& synth, double bpm, int bars);
};
} // namespace qora::gen
