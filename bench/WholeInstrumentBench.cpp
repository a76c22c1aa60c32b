// The heaviest callback a project makes: 16 looping drum voices, each pad with its compressor,
// 3-band EQ, saturator, velocity filter and both sends, the reverb and the delay; 64 slice voices
// started by the sequencer and playing BPM SYNC's stretched slices; every host parameter moving
// before every block; the pads spread over Main and four auxiliary outputs, the slicer on a fifth.
// Counter "rtf" = seconds of audio rendered per second of CPU.

#include "BenchSupport.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
constexpr double benchRate = 48000.0;

int soundingSliceVoices (const qora::SlicePlayer& player)
{
    int n = 0;
    for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
        n += player.voice (v).active ? 1 : 0;
    return n;
}

/**
    Waits (at most a minute) until the worker has published the stretched copy of every slice and
    has no other pass to run, so no stretch shares the machine with the timed blocks.
*/
bool waitForStretchedSet (qora::QoraPlugin& plugin)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < until)
    {
        const auto set = plugin.slicePlayer.stretchedSetSnapshot();
        const auto table = plugin.slicePlayer.tableSnapshot();
        bool ready = set != nullptr && table != nullptr;
        for (int s = 0; ready && s < qora::StretchedSliceSet::numSlots; ++s)
            ready = set->isReady (s) && set->matches (s, table->source, table->slots[(size_t) s].playStart, table->slots[(size_t) s].playEnd);
        if (ready && ! plugin.stretchThread->isBusy())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

void BM_WholeInstrumentCallback (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    qora::QoraPlugin plugin;

    // Drums: every pad loops, tuned apart (so no voice reads its sample at the file's own rate),
    // with every effect on and above the compressor's threshold; pads 0, 5, 10, 15 on Main, the
    // others over Aux 1-4.
    const auto tone = qora::bench::loopingToneFile();
    for (int i = 0; i < 16; ++i)
    {
        plugin.drumEngine.kit.loadSample (i, tone);
        auto& pad = plugin.drumEngine.kit.getPad (i);
        auto p = pad.getParams();
        p.playbackMode = qora::PlaybackMode::loop;
        p.tune = (float) (i % 7 - 3);
        p.compressor.enabled = true;
        p.compressor.threshold = -30.0f;
        p.eq.enabled = true;
        p.eq.lowShelf.gain = 2.0f;
        p.eq.midPeak.gain = 3.0f;
        p.eq.highShelf.gain = -2.0f;
        p.saturation.enabled = true;
        p.saturation.type = (qora::SaturationType) (i % 3);
        p.velFilter.enabled = true;
        p.sendA = 0.4f;
        p.sendB = 0.3f;
        p.output = i % 5;
        pad.setParams (p);
    }
    if (! plugin.enableAllBuses())
        state.SkipWithError ("the outputs could not be enabled");

    // Slicer: 16 slices of a 60 s loop at 120 BPM, played at 100 BPM through BPM SYNC (so every
    // voice reads a stretched slice), every step of every row on, the slices on Aux 5.
    plugin.slicer.loadFile (qora::bench::drumLoopFile (benchRate));
    plugin.slicer.autoSlice (16);
    plugin.slicer.setOriginalBpm (120.0);
    plugin.slicer.setBpmSync (true);
    plugin.slicer.publishToEngine (plugin.slicePlayer);
    plugin.slicePlayer.bpmSync = true;
    plugin.slicePlayer.output = 5;
    for (int row = 0; row < qora::StepSequencer::numRows; ++row)
        for (int k = 0; k < qora::StepSequencer::numSteps; ++k)
            plugin.slicePlayer.sequencer.step (0, row, k).on = true;
    plugin.projectInfo.bpm = 100.0;
    plugin.prepareToPlay (benchRate, blockSize); // the processor's watcher asks for the stretch
    if (! waitForStretchedSet (plugin))
        state.SkipWithError ("the stretched slices did not arrive");

    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer drumHits, none;
    for (int i = 0; i < 16; ++i)
        drumHits.addEvent (juce::MidiMessage::noteOn (1, 36 + i, (uint8_t) (60 + 4 * i)), 0);
    plugin.processBlock (buffer, drumHits);
    if (plugin.drumEngine.getNumActiveVoices() != 16)
        state.SkipWithError ("not all 16 drum voices are sounding");

    // Four starts of every slice (the queue takes 63 a block), then the sequencer keeps the
    // voices going: each step restarts a slice's first voice when all four sound, and a voice
    // that ends is taken again within a step.
    plugin.slicePlayer.sequencer.setPlaying (true);
    for (int round = 0; round < 4; ++round)
    {
        for (int s = 0; s < 16; ++s)
            plugin.slicePlayer.noteOn (s, 0.8f);
        plugin.processBlock (buffer, none);
    }
    if (soundingSliceVoices (plugin.slicePlayer) != qora::SlicePlayer::numVoices)
        state.SkipWithError ("not all 64 slice voices are sounding");

    const int passesBefore = plugin.stretchThread->getPassCount();
    int block = 0;
    for (auto _ : state)
    {
        qora::bench::moveEveryParameter (plugin, block++);
        plugin.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["stretch_passes"] = plugin.stretchThread->getPassCount() - passesBefore;
    state.counters["drum_voices"] = plugin.drumEngine.getNumActiveVoices();
    state.counters["slice_voices"] = soundingSliceVoices (plugin.slicePlayer);
    qora::bench::reportRealTimeFactor (state, blockSize, benchRate);
}
} // namespace

BENCHMARK (BM_WholeInstrumentCallback)->ArgName ("block")->Arg (32)->Arg (64)->Arg (512);
