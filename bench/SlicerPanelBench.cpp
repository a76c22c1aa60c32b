// The slicer panel's 30 Hz refresh with a 60 s stereo loop cut into 64 slices: the peaks and
// pad levels are cached, so a tick that changes nothing must stay far below its 33 ms budget.
#include "engine/slicer/SliceRenderer.h"
#include "engine/slicer/AudioSlicer.h"
#include "ui/slicer/SlicerPanel.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Writes a 60 s stereo 44.1 kHz loop of noise bursts into the temporary folder once and reuses the
// file afterwards. The right channel is the left one inverted.
juce::File writeMinuteLoop()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morva_bench_minute_loop.wav");
    if (file.existsAsFile())
        return file;
    const int rate = 44100, frames = rate * 60;
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
    {
        // The envelope falls from 1 to 0 over 11025 frames (a quarter second) and then restarts.
        // Squaring it makes each burst decay faster: frame 5512 gives env 0.5, so a level of 0.25.
        const float env = 1.0f - (float) (i % 11025) / 11025.0f;
        const float v = env * env * (random.nextFloat() * 2.0f - 1.0f) * 0.7f;
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }
    qora::writeWav (file, buffer, rate, 16, 0, frames);
    return file;
}

// Leaves slicer and panel loaded, cut into 64 slices, sized and refreshed once before any timing,
// so each timed tick is one that changes nothing.
struct Loaded
{
    qora::AudioSlicer slicer;
    qora::SlicerPanel panel;
    Loaded()
    {
        slicer.loadFile (writeMinuteLoop());
        slicer.autoSlice (64);
        panel.setSize (720, 564);
        panel.refresh (slicer);
    }
};
} // namespace

static void BM_SlicerPanelRefresh (benchmark::State& state)
{
    Loaded loaded;
    for (auto _ : state)
        loaded.panel.refresh (loaded.slicer);
    state.counters["slices"] = (double) loaded.slicer.getSlices().size();
}
BENCHMARK (BM_SlicerPanelRefresh)->Unit (benchmark::kMicrosecond);

static void BM_SlicerPanelRefreshAndPaint (benchmark::State& state)
{
    Loaded loaded;
    // The image has the panel's 720 × 564 size. Each iteration paints the whole panel into it
    // through a fresh Graphics.
    juce::Image image (juce::Image::ARGB, 720, 564, true);
    for (auto _ : state)
    {
        loaded.panel.refresh (loaded.slicer);
        juce::Graphics g (image);
        loaded.panel.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_SlicerPanelRefreshAndPaint)->Unit (benchmark::kMicrosecond);
