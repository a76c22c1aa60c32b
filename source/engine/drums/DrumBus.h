#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace qora
{
/**
    The drum engine's two send effects: a JUCE Reverb on the A send and a cross-feedback stereo
    ping-pong delay on the B send, with their six settings.

    Threads: the settings are atomics, written by the message thread (editor, state restore) and
    read once per block by the audio thread. `prepare` runs while audio is stopped; `process` and
    the send buffers belong to the audio thread.
*/
class DrumBus
{
public:
    /** The settings at their defaults (the bus's field list, PadFields.h). */
    DrumBus();

    // Settings (the engine does not clamp; the setters below do).
    std::atomic<float> rvSize {}, rvDamp {}, rvMix {};
    std::atomic<float> dlyTime {}; // ms
    std::atomic<float> dlyFb {}, dlyMix {};

    /** Message thread (editor): size and mix clamped to their ranges. */
    void setReverb (float size, float mix);
    /** Message thread (editor): time and mix clamped to their ranges. */
    void setDelay (float timeMs, float mix);

    /** While audio is stopped: clears the reverb, sizes the send buses and the delay lines. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread: the send inputs, cleared by `clear` at the start of each block. */
    juce::AudioBuffer<float>& getReverbSend() noexcept { return reverbBus; }
    juce::AudioBuffer<float>& getDelaySend() noexcept { return delayBus; }
    void clear (int numSamples) noexcept;

    /** Audio thread: runs reverb then delay and adds their returns into output channels 0 and 1. */
    void process (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    /** Audio thread: clears the reverb and the delay lines (after a non-finite output). */
    void resetState() noexcept;

    int getDelayLength() const noexcept { return delayLength; }
    /** The delay in samples the current settings give (at least 1, at most the line length − 1). */
    int delaySamples() const noexcept;

private:
    /** The reverb's size and damping from the atomics (wet only, full width). */
    void applyReverbSettings() noexcept;
    void runReverb (juce::AudioBuffer<float>& output, int numSamples) noexcept;
    void runDelay (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> reverbBus, delayBus;
    juce::Reverb reverb;
    std::vector<float> lineLeft, lineRight;
    int delayLength = 0;
    int writePosition = 0;
};
} // namespace qora
