// One BPM SYNC pass: 16 slices of 2 s stereo 44.1 kHz audio stretched with WSOLA.
// Time per iteration = seconds per pass; counter "rtf" = audio seconds stretched per CPU second.

#include "BenchSupport.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/StretchThread.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int sliceFrames = 2 * 44100;

juce::AudioBuffer<float> makeLoop()
{
    juce::AudioBuffer<float> loop (2, 16 * sliceFrames);
    juce::Random random (7);
    for (int i = 0; i < loop.getNumSamples(); ++i)
    {
        const double t = (i % sliceFrames) / rate;
        const float hit = (float) (std::exp (-t * 8.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
        const float noise = (random.nextFloat() - 0.5f) * 0.2f;
        loop.setSample (0, i, 0.6f * hit + noise);
        loop.setSample (1, i, 0.5f * hit - noise);
    }
    return loop;
}

void BM_StretchPass (benchmark::State& state)
{
    const double factor = (double) state.range (0) / 100.0;
    qora::SliceTable table;
    table.source = std::make_shared<const juce::AudioBuffer<float>> (makeLoop());
    for (int i = 0; i < 16; ++i)
    {
        auto& slot = table.slots[(size_t) i];
        slot.playStart = i * sliceFrames;
        slot.playEnd = (i + 1) * sliceFrames;
        slot.active = true;
    }
    qora::SlicePlayer player;
    player.publishTable (table);
    qora::StretchThread worker (player);
    worker.requestStretch (120.0 / factor, 120.0); // the worker is not started: passes run here

    for (auto _ : state)
    {
        worker.stretchAll (120.0 / factor, {});
        player.collectGarbage();
    }
    qora::bench::reportRealTimeFactor (state, 16 * sliceFrames, rate);
    state.SetLabel ("factor " + std::to_string (factor).substr (0, 4));
}
} // namespace

BENCHMARK (BM_StretchPass)->Arg (80)->Arg (125)->Unit (benchmark::kMillisecond);
