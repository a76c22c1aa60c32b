#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace qora
{
/**
    One sounding slice: reads a range of a shared sample buffer with linear interpolation, with a
    200-sample attack, an optional fade-in/fade-out, an optional decay limit and a short release
    near the end of the range.

    The voice holds its own reference to the buffer it plays, so the buffer outlives the voice
    even if the slicer replaces its sample meanwhile. The player's release pool holds another
    reference to every buffer a voice can reach, so dropping the voice's reference on the audio
    thread never frees memory there.

    Threads: audio thread only (and the thread that prepares the player while audio is stopped).
*/
class SliceVoice
{
public:
    /** What a voice needs to start; `rateScale` is the sample's rate over the host rate. */
    struct StartInfo
    {
        const std::shared_ptr<const juce::AudioBuffer<float>>* source = nullptr;
        int32_t start = 0;
        int32_t end = 0;
        SliceParams params;
        float velocity = 1.0f;
        double hostRate = 44100.0;
        double rateScale = 1.0;
        float releaseTime = 0.02f;
    };

    void trigger (const StartInfo& s) noexcept;
    /** Silences the voice at once and lets go of its buffer. */
    void stop() noexcept;
    /** Adds the voice into `out` for `numSamples` samples from `startSample`. */
    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples) noexcept;
    void render (juce::AudioBuffer<float>& out, int numSamples) noexcept { render (out, 0, numSamples); }

    /**
        Moves the voice's volume and pan to new values over `rampSamples` samples (a host or the
        editor changed them while the voice sounds); values equal to the current ones change
        nothing. `left` and `right` are the pan-law gains of `volume` and `pan` at velocity 1 (the
        player works them out once per slot).
    */
    void setLevel (float volume, float pan, float left, float right, int rampSamples) noexcept;

    /** Current fade gain (fade-in and fade-out, without the envelope). */
    float fadeGain() const noexcept;

    std::shared_ptr<const juce::AudioBuffer<float>> source;
private:
    int steadySamples (int lastFrame, int frames) const noexcept;

public:
    double position = 0.0;
    double rate = 1.0;
    int32_t start = 0;
    int32_t end = 0;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    float velocity = 1.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    float rampStepLeft = 0.0f;
    float rampStepRight = 0.0f;
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    int rampRemaining = 0;
    float envelope = 0.0f;
    float releaseStep = 0.0f;
    bool active = false;
    bool releasing = false;
    float fadeInSamples = 0.0f;
    float fadeOutSamples = 0.0f;
    float lengthSamples = 0.0f;
    float playedSamples = 0.0f;
    bool gate = false;
};
} // namespace qora
