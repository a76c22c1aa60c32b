// Velocity layers and kit import: importing the largest Hydrogen kit Debian ships, and the audio
// callback with 16 pads of 8 layered samples each, hit every block at changing velocities.

#include "BenchSupport.h"
#include "engine/drums/HydrogenKitImporter.h"
#include "engine/drums/KitImport.h"
#include "engine/slicer/SliceRenderer.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

#include <cmath>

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
BENCHMARK (BM_DrumsCallback_16LayeredPads)->Arg (64)->Arg (512);
