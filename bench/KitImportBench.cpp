// Velocity layers and kit import: importing the largest Hydrogen kit Debian ships, kit files of
// growing size up to the import's limit, and the audio callback with 16 pads of 8 layered samples
// each, hit every block at changing velocities.

#include "BenchSupport.h"
#include "engine/drums/HydrogenKitImporter.h"
#include "engine/drums/KitImport.h"
#include "engine/slicer/SliceRenderer.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr double benchRate = 48000.0;
const juce::File largestKit ("/usr/share/hydrogen/data/drumkits/ForzeeStereo/drumkit.xml"); // 159 MB of FLAC

juce::File scratch (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

/** drumkit.xml read, mapped and written as a kit.json (no sample is decoded). */
void BM_ImportLargestHydrogenKit_Write (benchmark::State& state)
{
    if (! largestKit.existsAsFile())
    {
        state.SkipWithError ("hydrogen-drumkits is not installed");
        return;
    }
    const auto out = scratch ("morva-import-bench");
    for (auto _ : state)
    {
        const auto result = qora::kitImport::importKit (largestKit, out);
        if (! result.ok)
            state.SkipWithError ("the import failed");
        state.counters["pads"] = result.pads;
        state.counters["layers"] = result.layers;
    }
    out.deleteRecursively();
}

/** The whole import as the kit selector runs it: written, then loaded with every sample decoded. */
void BM_ImportLargestHydrogenKit_WriteAndLoad (benchmark::State& state)
{
    if (! largestKit.existsAsFile())
    {
        state.SkipWithError ("hydrogen-drumkits is not installed");
        return;
    }
    const auto out = scratch ("morva-import-bench-load");
    qora::DrumKit kit;
    for (auto _ : state)
    {
        const auto result = qora::kitImport::importKit (largestKit, out);
        if (! result.ok || ! kit.load (result.kitFile))
            state.SkipWithError ("the import failed");
    }
    int samples = 0;
    for (int p = 0; p < qora::DrumKit::numPads; ++p)
        samples += kit.getPad (p).getSampleCount();
    state.counters["samples"] = samples;
    out.deleteRecursively();
}

/** `unit` repeated to fill `bytes`. */
std::string filled (const std::string& head, const std::string& unit, const std::string& tail, size_t bytes)
{
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= bytes)
        text += unit;
    return text + tail;
}

/**
    A generated kit file of range(0) bytes (the last size just under the import's limit) imported
    and written: the time per byte must stay flat as the size grows. `kind` 0: SFZ with many
    regions, comments, an overlong label and bare tokens; 1: a Hydrogen file with a byte that is
    not UTF-8 (read as Latin-1) and many instruments.
*/
void importBySize (benchmark::State& state, int kind)
{
    const auto bytes = std::min ((size_t) state.range (0), qora::kitImport::maxSourceBytes - 4096);
    const auto folder = scratch (kind == 0 ? "morva-import-size-sfz" : "morva-import-size-xml");
    folder.createDirectory();
    juce::AudioBuffer<float> tone (1, 64);
    tone.clear();
    qora::writeWav (folder.getChildFile ("kick.wav"), tone, benchRate, 16);
    const std::string text = kind == 0 ? filled ("<region> sample=kick.wav key=36 region_label=" + std::string (bytes / 4, 'x') + "\n",
                                                 "<region> sample=kick.wav key=36 lovel=1 hivel=127 // a comment\na b c d e f g h i j k l m n\n", "", bytes)
                                       : filled ("<drumkit_info><name>Caf\xe9</name><instrumentList>",
                                                 "<instrument><name>K</name><filename>kick.wav</filename></instrument>",
                                                 "</instrumentList></drumkit_info>", bytes);
    const auto source = folder.getChildFile (kind == 0 ? "kit.sfz" : "drumkit.xml");
    source.replaceWithData (text.data(), text.size());
    const auto out = folder.getChildFile ("out");
    for (auto _ : state)
    {
        out.deleteRecursively();
        if (! qora::kitImport::importKit (source, out).ok)
            state.SkipWithError ("the import failed");
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
    state.SetComplexityN ((int64_t) text.size());
    folder.deleteRecursively();
}

void BM_ImportSfz_BySize (benchmark::State& state) { importBySize (state, 0); }
void BM_ImportHydrogenLatin1_BySize (benchmark::State& state) { importBySize (state, 1); }

/** 16 pads × 4 velocity layers × 2 round-robin samples; every block hits all 16 pads. */
void BM_DrumsCallback_16LayeredPads (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    qora::QoraPlugin plugin;
    std::vector<juce::File> files;
    for (int k = 0; k < qora::DrumPad::maxVariations; ++k)
    {
        auto f = scratch (("morva-layer-bench-" + std::to_string (k) + ".wav").c_str());
        juce::AudioBuffer<float> b (2, (int) benchRate);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.3f * std::sin ((float) i * (0.01f + 0.003f * (float) k + 0.001f * (float) ch)));
        qora::writeWav (f, b, benchRate, 24);
        files.push_back (f);
    }
    for (int pad = 0; pad < 16; ++pad)
    {
        for (int k = 0; k < qora::DrumPad::maxVariations; ++k)
        {
            const int layer = k / 2;
            const qora::VelocityRange range { 1 + layer * 32, juce::jmin (127, 32 + layer * 32) };
            if (k == 0)
                plugin.drumEngine.kit.loadSample (pad, files[(size_t) k], range);
            else
                plugin.drumEngine.kit.addVariation (pad, files[(size_t) k], range);
        }
        auto& p = plugin.drumEngine.kit.getPad (pad);
        auto params = p.getParams();
        params.rrMode = pad % 2 == 0 ? qora::RoundRobinMode::sequential : qora::RoundRobinMode::randomNoRepeat;
        params.playbackMode = qora::PlaybackMode::loop;
        params.polyphony = 1;
        p.setParams (params);
    }
    plugin.prepareToPlay (benchRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::array<juce::MidiBuffer, 4> hits; // four velocity sets, cycled
    for (size_t set = 0; set < hits.size(); ++set)
        for (int pad = 0; pad < 16; ++pad)
            hits[set].addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (uint8_t) (1 + (pad * 8 + (int) set * 37) % 127)),
                                (pad * 3) % blockSize);
    size_t block = 0;
    for (auto _ : state)
    {
        plugin.processBlock (buffer, hits[block++ % hits.size()]);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["voices"] = plugin.drumEngine.getNumActiveVoices();
    qora::bench::reportRealTimeFactor (state, blockSize, benchRate);
}
} // namespace

BENCHMARK (BM_ImportLargestHydrogenKit_Write)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ImportLargestHydrogenKit_WriteAndLoad)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ImportSfz_BySize)->RangeMultiplier (4)->Range (64 << 10, 4 << 20)->Unit (benchmark::kMillisecond)->Complexity();
BENCHMARK (BM_ImportHydrogenLatin1_BySize)->RangeMultiplier (4)->Range (64 << 10, 4 << 20)->Unit (benchmark::kMillisecond)->Complexity();
BENCHMARK (BM_DrumsCallback_16LayeredPads)->Arg (64)->Arg (512);
