#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace qora::test
{
/** A fresh, empty folder for one test; removed when the object goes. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& path() const { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Writes `buffer` as a WAV file (bit depth 16, 24 or 32 = float). Returns false on failure. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
               int bitsPerSample = 32);

/** Reads a whole audio file; returns an empty buffer and rate 0 when it cannot be read. */
juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr);

/** A decaying sine burst, mono or stereo, handy as a drum-like fixture. */
juce::AudioBuffer<float> makeSine (int channels, int frames, double sampleRate, double hz,
                                   float amplitude = 0.5f, double decaySeconds = 0.0);
} // namespace qora::test
