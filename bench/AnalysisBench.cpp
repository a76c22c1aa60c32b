// Throughput of the slicer's analyses on a 60 s stereo 44.1 kHz loop. Counter "rtf" = seconds
// of loop audio analysed per CPU second; the load benchmark reports milliseconds per load.

#include "BenchSupport.h"
#include "engine/slicer/SliceRenderer.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/LoopAnalysis.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/TempoDetector.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int loopFrames = 60 * 44100;

/** A 120 BPM drum loop over an A minor pad: kicks on the beats, noise hats on the 8ths. */
const juce::AudioBuffer<float>& loop()
{
    static const juce::AudioBuffer<float> buffer = [] {
        juce::AudioBuffer<float> b (2, loopFrames);
        uint32_t noise = 1u;
        const double twoPi = juce::MathConstants<double>::twoPi;
        for (int i = 0; i < loopFrames; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
            const double kick = 0.8 * std::sin (twoPi * 55.0 * beat) * std::exp (-beat / 0.08);
            const double hat = 0.3 * white * std::exp (-eighth / 0.01);
            const double pad = 0.05 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t)
                                       + std::sin (twoPi * 329.63 * t));
            b.setSample (0, i, (float) (kick + hat + pad));
            b.setSample (1, i, (float) (kick - hat + pad));
        }
        return b;
    }();
    return buffer;
}

void BM_TempoAnalysis (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
        benchmark::DoNotOptimize (qora::estimateTempo (b, rate));
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
}

void BM_KeyAnalysis (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
        benchmark::DoNotOptimize (qora::detectKey (b, rate));
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
}

void BM_GrooveAnalysis (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
        benchmark::DoNotOptimize (qora::extractGroove (b, rate, 120.0));
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
}

/** 64 equal slices of the loop (each analysed over its first half second). */
void BM_Classify64Slices (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
    {
        for (int j = 0; j < 64; ++j)
        {
            const auto start = (int32_t) ((int64_t) j * loopFrames / 64);
            const auto end = (int32_t) ((int64_t) (j + 1) * loopFrames / 64);
            benchmark::DoNotOptimize (qora::classify (qora::extractFeatures (b, start, end, rate)));
        }
    }
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
    state.counters["slices"] = benchmark::Counter (64.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

/** Drum classes of the slices between `onsets` (at most 64), from the buffer or a mono mix. */
int classifyBetween (const std::vector<int32_t>& onsets, const juce::AudioBuffer<float>& b, const std::vector<float>* mono)
{
    int kicks = 0;
    const size_t count = std::min (onsets.size(), (size_t) 64);
    for (size_t j = 0; j < count; ++j)
    {
        const int32_t start = onsets[j], end = j + 1 < onsets.size() ? onsets[j + 1] : b.getNumSamples();
        const auto f = mono != nullptr ? qora::extractFeatures (mono->data(), (int) mono->size(), start, end, rate)
                                       : qora::extractFeatures (b, start, end, rate);
        kicks += qora::classify (f) == 1 ? 1 : 0;
    }
    return kicks;
}

/**
    Everything the slicer learns about a decoded loop (onsets, transient slices and their
    classes, tempo, key, groove), as the import and TRANSIENT now do it: one pass computes the
    mono mix, the onset detection function and the key (two threads), the rest picks from it.
    Wall-clock time (the pass uses a second thread).
*/
void BM_FullAnalysis (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
    {
        qora::LoopAnalysis pass;
        qora::analyseLoop (b, rate, pass);
        const auto onsets = qora::pickOnsets (pass.onsets, rate, 1.0f, 80.0f);
        benchmark::DoNotOptimize (classifyBetween (onsets, b, &pass.mono));
        const auto tempo = qora::estimateTempo (pass.onsets, rate);
        benchmark::DoNotOptimize (qora::extractGroove (pass.onsets, rate, tempo.reliable ? tempo.bpm : 120.0));
        benchmark::DoNotOptimize (pass.key);
    }
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
}

/** The same results, each analysis on its own from the buffer (how it was done before the shared pass). */
void BM_FullAnalysisEachOnItsOwn (benchmark::State& state)
{
    const auto& b = loop();
    for (auto _ : state)
    {
        const auto onsets = qora::detectOnsets (b, rate, 1.0f, 80.0f);
        benchmark::DoNotOptimize (classifyBetween (onsets, b, nullptr));
        const auto tempo = qora::estimateTempo (b, rate);
        benchmark::DoNotOptimize (qora::extractGroove (b, rate, tempo.reliable ? tempo.bpm : 120.0));
        benchmark::DoNotOptimize (qora::detectKey (b, rate));
    }
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
}

/** Loading a 60 s stereo WAV into the slicer: decoding and the analysis pass (onset function, key). */
void BM_LoadLoopWithKey (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("morva-bench-loop", ".wav", false);
    if (! qora::writeWav (file, loop(), rate, 16, 0, loopFrames))
    {
        state.SkipWithError ("cannot write the loop");
        return;
    }
    qora::AudioSlicer slicer;
    for (auto _ : state)
    {
        if (! slicer.loadFile (file))
        {
            state.SkipWithError ("cannot load the loop");
            break;
        }
        benchmark::DoNotOptimize (slicer.getKey());
    }
    qora::bench::reportRealTimeFactor (state, loopFrames, rate);
    file.deleteFile();
}
} // namespace

BENCHMARK (BM_TempoAnalysis)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_KeyAnalysis)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GrooveAnalysis)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Classify64Slices)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadLoopWithKey)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FullAnalysis)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FullAnalysisEachOnItsOwn)->Unit (benchmark::kMillisecond)->UseRealTime();
