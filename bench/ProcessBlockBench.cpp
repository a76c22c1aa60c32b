// Real-time factor of the processor's audio callback. Counter "rtf" = seconds of audio rendered
// per second of CPU; 1.0 means exactly real time.

#include "BenchSupport.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ProcessBlock_Idle (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    qora::QoraPlugin plugin;
    plugin.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        plugin.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    qora::bench::reportRealTimeFactor (state, blockSize, 48000.0);
}
} // namespace

BENCHMARK (BM_ProcessBlock_Idle)->Arg (64)->Arg (512);

namespace
{
// The host's side of automating everything: one write to every parameter (as before each block of
// the automated callbacks), without rendering.
void BM_WriteEveryParameter (benchmark::State& state)
{
    qora::QoraPlugin plugin;
    int block = 0;
    for (auto _ : state)
        qora::bench::moveEveryParameter (plugin, block++);
    state.counters["parameters"] = (double) plugin.hostParameters.all().size();
}
} // namespace

BENCHMARK (BM_WriteEveryParameter);
