// The project state document as a host hands it back: parsed exactly as the processor parses
// it (the whole document is read and checked first), then, when it is valid, applied section by
// section to the engines the processor owns, in the processor's order (slicer, drums, bus). The slicer section only applies when its
// "file" loads, so a small loop is written at a fixed path that the seeds name.

#include "FuzzSupport.h"
#include "engine/drums/DrumEngine.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "plugin/DrumsState.h"
#include "plugin/JsonFields.h"
#include "plugin/ProjectInfo.h"
#include "plugin/SlicerState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qora::fuzz::quietLogs();
    // A tenth of a second: every input that names it loads and analyses it.
    const juce::File loop ("/tmp/morva-fuzz-state/loop.wav");
    if (loop.getParentDirectory().createDirectory().wasOk())
    {
        juce::AudioBuffer<float> tone (2, 4410);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4410; ++i)
                tone.setSample (c, i, std::sin ((float) i * 0.05f) * std::exp (-(float) (i % 1102) / 300.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (loop), 44100.0, 2, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace qora;
    static DrumEngine drums;
    static AudioSlicer slicer;
    static SlicePlayer player;
    static ProjectInfo project;
    try
    {
        const auto* begin = reinterpret_cast<const char*> (data);
        const auto document = nlohmann::json::parse (begin, begin + size);
        json::requireObject (document, "the state document");
        std::optional<ProjectInfo> info;
        if (document.contains ("project"))
        {
            info.emplace();
            info->fromJson (document["project"]);
        }
        (void) json::read<bool> (document, "tour_seen", false);
        const auto slicerSection = parseSlicer (document);
        const auto pads = state::parseDrums (document);
        const auto bus = state::parseBus (document);

        // Only a fully valid document reaches the engines.
        if (info.has_value())
            project = *info;
        if (slicerSection.has_value())
            (void) applySlicer (slicer, player, *slicerSection);
        state::applyDrums (drums, pads);
        if (bus.has_value())
            state::applyBus (drums, *bus);
    }
    catch (const std::exception&)
    {
        // a refused document: the processor logs it and changes nothing
    }
    return 0;
}
