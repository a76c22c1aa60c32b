// One BPM SYNC pass: 16 slices of 2 s stereo 44.1 kHz audio stretched with WSOLA.
// Time per iteration = seconds per pass; counter "rtf" = audio seconds stretched per CPU second.

#include "BenchSupport.h"
#include "engine/slicer/StretchPass.h"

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
    const auto loop = makeLoop();
    std::vector<qora::Slice> slices (16);
    for (int i = 0; i < 16; ++i)
    {
        slices[(size_t) i].start = i * sliceFrames;
        slices[(size_t) i].end = (i + 1) * sliceFrames;
    }
    const qora::WsolaSettings settings;
    const auto window = qora::makeHannWindow (settings.frameSize);

    for (auto _ : state)
    {
        auto result = qora::stretchSlices (loop, slices, factor, settings, window);
        benchmark::DoNotOptimize (result[15]);
    }
    qora::bench::reportRealTimeFactor (state, 16 * sliceFrames, rate);
    state.SetLabel ("factor " + std::to_string (factor).substr (0, 4));
}
} // namespace

BENCHMARK (BM_StretchPass)->Arg (80)->Arg (125)->Unit (benchmark::kMillisecond);
