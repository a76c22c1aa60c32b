/*
 * Gives each test its own scratch folder and moves audio between buffers and files. Writing goes
 * through the engine's WAV writer, and reading goes through a format manager with the engine's
 * formats registered. Sine bursts are built sample by sample for use as drum-like fixtures.
 */
#include "TestFiles.h"

#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/slicer/SliceRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <unistd.h>

namespace qora::test
{
TempFolder::TempFolder()
{
    // When MORVA_TEST_TMP is set and non-empty, every test folder goes under that root instead of
    // the system temp directory.
    auto base = juce::SystemStats::getEnvironmentVariable ("MORVA_TEST_TMP", {});
    auto root = base.isNotEmpty() ? juce::File (base)
                                  : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Unique per process and per folder: test programs run in parallel under ctest.
    static std::atomic<int> counter { 0 };
    // The name joins the process id, a per-process counter and a random hex number, so two folders
    // in one process never share a name.
    const auto name = "morva-test-" + juce::String ((int) ::getpid()) + "-" + juce::String (++counter) + "-"
                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    folder = root.getChildFile (name);
    folder.createDirectory();
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
               int bitsPerSample)
{
    return qora::writeWav (file, buffer, sampleRate, bitsPerSample);
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The rate is written before the null check, so a caller asking for it gets 0 for a file that
    // cannot be read.
    if (sampleRate != nullptr)
        *sampleRate = reader != nullptr ? reader->sampleRate : 0.0;
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> out ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads all frames into the buffer from frame 0, with the reader's left and right channels
    // both taken.
    reader->read (&out, 0, (int) reader->lengthInSamples, 0, true, true);
    return out;
}

juce::AudioBuffer<float> makeSine (int channels, int frames, double sampleRate, double hz,
                                   float amplitude, double decaySeconds)
{
    juce::AudioBuffer<float> out (channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Example: at 44100 Hz, 441 frames of a 100 Hz tone last 0.01 s, one full period; with
        // decaySeconds 0.1 the last sample is scaled by about exp(-0.1).
        const double t = i / sampleRate;
        double v = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t);
        if (decaySeconds > 0.0)
            v *= std::exp (-t / decaySeconds);
        // Every channel gets the same value, so a stereo buffer holds two identical copies.
        for (int c = 0; c < channels; ++c)
            out.setSample (c, i, (float) v);
    }
    return out;
}
} // namespace qora::test
