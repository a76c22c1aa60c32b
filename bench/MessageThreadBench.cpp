// How long the message thread goes without a turn while the slicer's long work runs: an import
// and TRANSIENT with DET of a 60 s loop in the background (counter "longest_gap_ms": the longest
// time between two callbacks of a 5 ms timer), and one step of a marker drag, which runs on the
// message thread itself. Real time: what a user sees of the editor.

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceRenderer.h"
#include "plugin/QoraPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace juce
{
// JUCE's Linux message loop: one message from the system queue (declared where JUCE defines it).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** 60 s of a 100 BPM stereo drum loop (kicks on the beats, noise hats on the 8ths), written once. */
juce::File drumLoopFile()
{
    const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morva-bench-drum-loop-60s.wav");
    if (f.existsAsFile())
        return f;
    constexpr double rate = 44100.0;
    const int frames = 60 * (int) rate;
    juce::AudioBuffer<float> b (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t, 0.6), sinceHat = std::fmod (t + 0.29, 0.3);
        const double kick = 0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * sinceBeat) * std::exp (-sinceBeat / 0.08);
        const double hat = 0.3 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-sinceHat / 0.01);
        b.setSample (0, i, (float) (kick + hat));
        b.setSample (1, i, (float) (kick - 0.7 * hat));
    }
    qora::writeWav (f, b, rate, 16);
    return f;
}

/** The longest time between two callbacks of a 5 ms timer on the message thread. */
struct GapMeter : juce::Timer
{
    double last = 0.0, longest = 0.0;
    void begin()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        startTimer (5);
    }
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }
};

/** Runs the message loop until the processor's slicer jobs are done and applied (at most a minute). */
bool runUntilIdle (const qora::QoraPlugin& plugin)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (! plugin.slicerJobs.isIdle())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void BM_MessageThreadGap_Import60s (benchmark::State& state)
{
    qora::QoraPlugin plugin;
    const auto file = drumLoopFile();
    GapMeter meter;
    for (auto _ : state)
    {
        meter.begin();
        if (! plugin.slicerJobs.startImport (file) || ! runUntilIdle (plugin))
            state.SkipWithError ("the import did not finish");
        meter.stopTimer();
    }
    state.counters["longest_gap_ms"] = meter.longest;
}

void BM_MessageThreadGap_TransientAndTempo60s (benchmark::State& state)
{
    qora::QoraPlugin plugin;
    if (! plugin.slicer.loadFile (drumLoopFile()))
    {
        state.SkipWithError ("cannot load the loop");
        return;
    }
    GapMeter meter;
    for (auto _ : state)
    {
        meter.begin();
        if (! plugin.slicerJobs.startTransient (1.0f) || ! plugin.slicerJobs.startTempo() || ! runUntilIdle (plugin))
            state.SkipWithError ("TRANSIENT and DET did not finish");
        meter.stopTimer();
    }
    state.counters["longest_gap_ms"] = meter.longest;
}

/** One step of a marker drag as the editor makes it: the two slices beside the marker derived
    again, and the table published to the player. */
void BM_MarkerDragStep60s (benchmark::State& state)
{
    qora::AudioSlicer slicer;
    qora::SlicePlayer player;
    if (! slicer.loadFile (drumLoopFile()))
    {
        state.SkipWithError ("cannot load the loop");
        return;
    }
    slicer.autoSlice (8);
    const auto markers = slicer.getMarkers();
    const int32_t from = markers[3], to = (markers[3] + markers[4]) / 2;
    int step = 0;
    for (auto _ : state)
    {
        slicer.dragMarker (3, from + (to - from) * (step++ % 20) / 20);
        slicer.publishToEngine (player);
        player.collectGarbage();
    }
}
} // namespace

BENCHMARK (BM_MessageThreadGap_Import60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_MessageThreadGap_TransientAndTempo60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_MarkerDragStep60s)->Unit (benchmark::kMicrosecond);
