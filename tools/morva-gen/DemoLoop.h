#pragma once

#include "DrumSynth.h"

#include <vector>

namespace qora::gen
{
/** A short groove played with the factory sounds, for trying the slicer at once. */
class DemoLoop
{
public:
    enum class Sound { kick, snare, ghostSnare, closedHat, openHat, clap, highTom, lowTom, crash };

    /** One hit of the groove: on which sixteenth note, which sound, how loud, where in the stereo field. */
    struct Hit
    {
        int step = 0;
        Sound sound = Sound::kick;
        float gain = 1.0f, pan = 0.0f;
    };

    /** The hits of `bars` bars of 4/4, sixteen steps a bar, in the order they are mixed. */
    static std::vector<Hit> hits (int bars);

    /** `bars` bars of 4/4 at `bpm`, stereo, at the synth's rate. Deterministic. */
    static juce::AudioBuffer<float> render (const DrumSynth& synth, double bpm, int bars);
};
} // namespace qora::gen
