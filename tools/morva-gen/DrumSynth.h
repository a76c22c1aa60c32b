#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace qora::gen
{
/** One synthesized factory sound: file stem, the pad it belongs on, and its audio. */
struct SynthSound
{
    std::string stem;
    int pad = 0;
    juce::AudioBuffer<float> audio;
};

/**
    Deterministic drum synthesis for the factory kit: every call with the same rate gives the
    same samples (noise comes from a seeded xorshift generator).
*/
class DrumSynth
{
public:
    explicit DrumSynth (double sampleRate) : rate (sampleRate) {}

    juce::AudioBuffer<float> kick() const;
    juce::AudioBuffer<float> snare (uint32_t seed) const;
    juce::AudioBuffer<float> hat (double decaySeconds, double lengthSeconds, uint32_t seed) const;
    juce::AudioBuffer<float> clap() const;
    juce::AudioBuffer<float> tom (double pitchHz) const;
    juce::AudioBuffer<float> rim() const;
    juce::AudioBuffer<float> crash() const;

    /** The whole factory set, in pad order. */
    std::vector<SynthSound> factorySet() const;

    double getSampleRate() const { return rate; }

private:
    double rate;
};
} // namespace qora::gen
