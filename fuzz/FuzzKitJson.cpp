// kit.json from outside: the whole load, including the sample files it names (a few real WAV
// files lie beside it, so paths that resolve are decoded too).

#include "FuzzSupport.h"
#include "engine/drums/DrumKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
juce::File kitJson;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qora::fuzz::quietLogs();
    const auto& folder = qora::fuzz::scratchFolder ("kit");
    kitJson = folder.getChildFile ("kit.json");
    juce::AudioBuffer<float> tone (1, 64);
    for (int i = 0; i < 64; ++i)
        tone.setSample (0, i, std::sin ((float) i * 0.3f) * 0.5f);
    for (const char* name : { "kick.wav", "kick2.wav", "snare.wav" })
    {
        juce::WavAudioFormat wav;
        auto file = folder.getChildFile (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (tone, 0, 64);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static qora::DrumKit kit;
    if (! kitJson.replaceWithData (data, size))
        return 0;
    kit.load (kitJson);
    return 0;
}
