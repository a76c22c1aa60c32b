// Real-time factor of the drum engine in the processor's audio callback: 16 voices sounding,
// every pad's compressor, EQ, saturator and velocity filter on, both sends and their returns
// running (with every host parameter moving before every block, or not), on Main or each pad on
// its own auxiliary output. Counter "rtf" = seconds of audio rendered per second of CPU.

#include "BenchSupport.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;

/** The callback with every effect on; `eachPadOwnOutput`: every output enabled, pad N on Aux N. */
void runAllEffects (benchmark::State& state, bool automated, bool eachPadOwnOutput)
{
    const int blockSize = (int) state.range (0);
    qora::QoraPlugin plugin;
    const auto sample = qora::bench::loopingToneFile();
    for (int i = 0; i < 16; ++i)
    {
        plugin.drumEngine.kit.loadSample (i, sample);
        auto& pad = plugin.drumEngine.kit.getPad (i);
        auto p = pad.getParams();
        p.playbackMode = qora::PlaybackMode::loop;
        p.compressor.enabled = true;
        p.compressor.threshold = -30.0f; // above threshold: the expensive branch
        p.eq.enabled = true;
        p.eq.midPeak.gain = 3.0f;
        p.saturation.enabled = true;
        p.velFilter.enabled = true;
        p.sendA = 0.4f;
        p.sendB = 0.3f;
        p.output = eachPadOwnOutput ? i + 1 : 0;
        pad.setParams (p);
    }
    if (eachPadOwnOutput && ! plugin.enableAllBuses())
        state.SkipWithError ("the outputs could not be enabled");
    plugin.prepareToPlay (benchRate, blockSize);

    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer start, none;
    for (int i = 0; i < 16; ++i)
        start.addEvent (juce::MidiMessage::noteOn (1, 36 + i, (uint8_t) (60 + 4 * i)), 0);
    plugin.processBlock (buffer, start);
    if (plugin.drumEngine.getNumActiveVoices() != 16)
        state.SkipWithError ("not all 16 voices are sounding");

    int block = 0;
    for (auto _ : state)
    {
        if (automated)
            qora::bench::moveEveryParameter (plugin, block++);
        plugin.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["voices"] = plugin.drumEngine.getNumActiveVoices();
    qora::bench::reportRealTimeFactor (state, blockSize, benchRate);
}

void BM_DrumsCallback_16VoicesAllEffects (benchmark::State& state) { runAllEffects (state, state.range (1) != 0, false); }

/** The same voices with every output enabled and each pad on its own auxiliary output. */
void BM_DrumsCallback_16VoicesAllEffectsEachOnAux (benchmark::State& state) { runAllEffects (state, false, true); }
} // namespace

// Second argument 1: every host parameter moves before every block, as with automation on all of them.
BENCHMARK (BM_DrumsCallback_16VoicesAllEffects)->ArgNames ({ "block", "automated" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK (BM_DrumsCallback_16VoicesAllEffectsEachOnAux)->ArgName ("block")->Arg (64)->Arg (512);
