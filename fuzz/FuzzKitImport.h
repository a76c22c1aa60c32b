#pragma once

// Shared by the two kit-import targets: a folder with a few real samples the inputs may name,
// and the mapping every parsed kit goes through.

#include "FuzzSupport.h"
#include "engine/drums/KitImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace qora::fuzz
{
inline const juce::File& importFolder()
{
    static const juce::File folder = [] {
        const auto& f = scratchFolder ("import");
        f.getChildFile ("samples").createDirectory();
        juce::AudioBuffer<float> tone (1, 32);
        for (int i = 0; i < 32; ++i)
            tone.setSample (0, i, std::sin ((float) i * 0.3f) * 0.5f);
        for (const char* name : { "kick.wav", "snare.wav", "samples/hat.wav" })
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (f.getChildFile (name)), 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (tone, 0, 32);
        }
        return f;
    }();
    return folder;
}

inline void mapParsed (const kitImport::ImportedKit& kit)
{
    std::array<int, DrumKit::numPads> notes {};
    std::vector<std::string> unmapped;
    kitImport::mapToPads (kit.instruments, notes, unmapped);
}
} // namespace qora::fuzz
