// Slicer benchmarks: onset detection speed (frames of audio analysed per second), rebuilding 64
// slices of a 60 s loop, and the audio callback with 64 slice voices sounding (counter "rtf" =
// seconds of audio rendered per second of CPU).

#include "BenchSupport.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/OnsetDetector.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
void BM_DetectOnsets_60sStereo44k (benchmark::State& state)
{
    const auto loop = qora::bench::makeDrumLoop (44100.0, 60);
    size_t onsets = 0;
    for (auto _ : state)
    {
        const auto result = qora::detectOnsets (loop, 44100.0, 1.0f, qora::AudioSlicer::transientMinGapMs);
        onsets = result.size();
        benchmark::DoNotOptimize (result.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * loop.getNumSamples()); // frames/s
    state.counters["onsets"] = (double) onsets;
}

void BM_RebuildSlices_64On60s (benchmark::State& state)
{
    qora::AudioSlicer slicer;
    slicer.loadFile (qora::bench::drumLoopFile (44100.0));
    slicer.autoSlice (64);
    for (auto _ : state)
    {
        slicer.rebuildSlices();
        benchmark::DoNotOptimize (slicer.getSlices().data());
    }
    state.counters["slices"] = (double) slicer.getSlices().size();
}

void BM_ProcessBlock_64SliceVoices (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    qora::QoraPlugin plugin;
    plugin.slicer.loadFile (qora::bench::drumLoopFile (48000.0));
    plugin.slicer.autoSlice (16); // 3.75 s slices
    plugin.prepareToPlay (48000.0, blockSize);
    plugin.slicerOwnsKeyboard = 1;
    // The sequencer runs too (free-running at 120 BPM): every row fires on every 8th note, so
    // blocks carry sequencer starts at their own offsets as well as the MIDI starts below.
    for (int row = 0; row < qora::StepSequencer::numRows; ++row)
        for (int k = 0; k < qora::StepSequencer::numSteps; k += 2)
            plugin.slicePlayer.sequencer.step (0, row, k).on = true;
    plugin.slicePlayer.sequencer.setPlaying (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // 64 starts take two blocks: the trigger queue holds 63.
    juce::MidiBuffer none, firstHalf, secondHalf;
    for (int note = 36; note < 52; ++note)
        for (int v = 0; v < 4; ++v)
            (note < 44 ? firstHalf : secondHalf).addEvent (juce::MidiMessage::noteOn (1, note, (uint8_t) 100), 0);

    // Restart all 64 voices every 2.5 s of audio, before any slice reaches its end.
    const int restartEvery = 120000 / blockSize;
    const bool automated = state.range (1) != 0;
    int block = 0;
    int sounding = 0;
    for (auto _ : state)
    {
        const int phase = block++ % restartEvery;
        if (phase == 0)
        {
            state.PauseTiming();
            plugin.slicer.publishToEngine (plugin.slicePlayer); // stops every voice
            state.ResumeTiming();
        }
        if (automated)
            qora::bench::moveEveryParameter (plugin, block);
        plugin.processBlock (buffer, phase == 0 ? firstHalf : (phase == 1 ? secondHalf : none));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
        sounding += plugin.slicePlayer.voice (v).active ? 1 : 0;
    state.counters["voices"] = sounding;
    qora::bench::reportRealTimeFactor (state, blockSize, 48000.0);
}
} // namespace

BENCHMARK (BM_DetectOnsets_60sStereo44k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RebuildSlices_64On60s)->Unit (benchmark::kMillisecond);
// Second argument 1: every host parameter moves before every block.
BENCHMARK (BM_ProcessBlock_64SliceVoices)->ArgNames ({ "block", "automated" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
