/*
 * Tests how AudioSlicer slices reach DrumKit pads through renderSliceToPad and applyAutoKit, the
 * BackgroundTasks that do that work, and the slicer's own render and export wrappers. writeLoop
 * writes a loop whose eight equal parts grow in level, so choices by loudness follow the slice
 * index. Labels records the label callbacks under a mutex. Each test calls tasks.waitForAll before
 * it inspects pads, files or labels, because loading and labelling are queued on the tasks.
 */
#include "engine/drums/DrumKit.h"
#include "engine/shared/BackgroundTasks.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceToPad.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace qora;

namespace
{
/** loop.wav: 8 equal parts of a 200 Hz tone, part i at amplitude 0.1 × (i + 1). */
juce::File writeLoop (const test::TempFolder& temp)
{
    // The loop is 32000 frames of a full-scale sine; part i of 4000 frames is then scaled by 0.1 ×
    // (i + 1), from 0.1 up to 0.8.
    auto loop = test::makeSine (2, 8 * 4000, 44100.0, 200.0, 1.0f);
    for (int i = 0; i < 8; ++i)
        loop.applyGain (i * 4000, 4000, 0.1f * (float) (i + 1));
    const auto file = temp.file ("loop.wav");
    EXPECT_TRUE (test::writeWav (file, loop, 44100.0, 16));
    return file;
}

struct Labels
{
    std::mutex lock;
    std::vector<std::pair<int, juce::String>> seen;
    void add (int pad, const juce::String& label)
    {
        std::lock_guard<std::mutex> l (lock);
        seen.push_back ({ pad, label });
    }
};
} // namespace

TEST (SliceToPad, ASliceDroppedTwiceGivesTwoFilesAndLoadsThePad)
{
    test::TempFolder temp;
    AudioSlicer slicer;
    ASSERT_TRUE (slicer.loadFile (writeLoop (temp)));
    slicer.autoSlice (8);
    slicer.setSliceTag (2, 2); // Snare
    DrumKit kit;
    BackgroundTasks tasks;
    Labels labels;
    const auto folder = temp.path().getChildFile ("QORA_MORVA_slices");

    // Arguments are the pad (4), the slice (2), a label callback, the task queue and the target
    // folder. The file name comes back at once, and the pad load runs as a task.
    const auto first = renderSliceToPad (slicer, kit, 4, 2, [&] (juce::String l) { labels.add (4, l); }, tasks, folder);
    ASSERT_TRUE (tasks.waitForAll (10000));
    const auto second = renderSliceToPad (slicer, kit, 4, 2, [&] (juce::String l) { labels.add (4, l); }, tasks, folder);
    ASSERT_TRUE (tasks.waitForAll (10000));

    EXPECT_EQ (first.getFileName(), "loop_Snare_3.wav");
    EXPECT_EQ (second.getFileName(), "loop_Snare_3 (2).wav");
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());
    EXPECT_TRUE (kit.getPad (4).hasSample());
    // The pad holds the later file, so a second drop replaces the first load.
    EXPECT_EQ (kit.getPad (4).getSampleFile (0), second);
    ASSERT_EQ (labels.seen.size(), 2u);
    // The label is the tag name and the 1-based slice number.
    EXPECT_EQ (labels.seen[1].second, "Snare 3");

    // Out-of-range indices do nothing.
    EXPECT_EQ (renderSliceToPad (slicer, kit, 16, 2, {}, tasks, folder), juce::File());
    // Index 8 is past the eight slices, just as pad 16 and pad −1 fall outside the kit's pads.
    EXPECT_EQ (renderSliceToPad (slicer, kit, 0, 8, {}, tasks, folder), juce::File());
    EXPECT_EQ (renderSliceToPad (slicer, kit, -1, 0, {}, tasks, folder), juce::File());
}

TEST (SliceToPad, AutoKitFillsPadsAndWritesTheirDefaults)
{
    test::TempFolder temp;
    AudioSlicer slicer;
    ASSERT_TRUE (slicer.loadFile (writeLoop (temp)));
    slicer.autoSlice (8);
    // Two kicks, one snare, three hats; rms grows with the slice index.
    const SliceTag tags[] = { 1, 3, 2, 3, 1, 9, 3, 0 };
    for (int i = 0; i < 8; ++i)
        slicer.setSliceTag (i, tags[i]);
    DrumKit kit;
    BackgroundTasks tasks;
    Labels labels;
    const auto folder = temp.path().getChildFile ("slices");

    // The summary message comes back before the queued loads run, which is why it is checked
    // before waiting.
    const auto message = applyAutoKit (slicer, kit, [&] (int pad, juce::String l) { labels.add (pad, l); }, tasks, folder);
    EXPECT_EQ (message, "5 of 8 pads assigned.\nSlice more drum types to fill the rest.");
    ASSERT_TRUE (tasks.waitForAll (10000));

    struct Expected
    {
        int pad;
        const char* file;
        int polyphony, choke;
        float decay;
    };
    for (const auto& e : { Expected { 0, "loop_Kick_5.wav", 1, 0, 0.0f }, Expected { 1, "loop_Kick_1.wav", 1, 0, 0.0f },
                           Expected { 2, "loop_Snare_3.wav", 4, 0, 0.5f }, Expected { 4, "loop_Hi-Hat_7.wav", 4, 1, 0.15f },
                           Expected { 5, "loop_Hi-Hat_4.wav", 4, 1, 0.15f } })
    {
        SCOPED_TRACE (e.pad);
        EXPECT_EQ (kit.getPad (e.pad).getSampleFile (0).getFileName(), e.file);
        const auto p = kit.getPad (e.pad).getParams();
        EXPECT_EQ (p.polyphony, e.polyphony);
        EXPECT_EQ (p.chokeGroup, e.choke);
        EXPECT_FLOAT_EQ (p.decay, e.decay);
    }
    for (int pad : { 3, 6, 7 })
        EXPECT_FALSE (kit.getPad (pad).hasSample()) << pad;
    EXPECT_EQ (labels.seen.size(), 5u);

    for (int i = 0; i < 8; ++i)
        slicer.setSliceTag (i, i % 2 == 0 ? 9 : 10); // Melody and FX only
    // With only tags 9 and 10 there is no drum-typed slice, so a hint is returned instead of a
    // count.
    EXPECT_EQ (applyAutoKit (slicer, kit, {}, tasks, folder), "No drum-typed slices detected. Slice a drum loop first.");

    AudioSlicer empty;
    // With no sample loaded, the result is an empty string.
    EXPECT_EQ (applyAutoKit (empty, kit, {}, tasks, folder), juce::String());
}

TEST (BackgroundTasks, WaitsForEveryLaunchedTask)
{
    BackgroundTasks tasks;
    std::atomic<int> done { 0 };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (tasks.launch ([&] {
            juce::Thread::sleep (20);
            ++done;
        }));
    EXPECT_TRUE (tasks.waitForAll (10000));
    EXPECT_EQ (done.load(), 4);
    EXPECT_EQ (tasks.running(), 0);
}

TEST (SliceToPad, TheSlicersRenderAndExportUseItsSample)
{
    test::TempFolder temp;
    AudioSlicer slicer;
    const auto folder = temp.path().getChildFile ("export");
    // With nothing loaded, export writes no files.
    EXPECT_EQ (slicer.exportSlices (folder), 0); // nothing loaded
    ASSERT_TRUE (slicer.loadFile (writeLoop (temp)));
    slicer.autoSlice (8);
    EXPECT_EQ (slicer.exportSlices (folder), 8);
    EXPECT_TRUE (folder.getChildFile ("slice_08.wav").existsAsFile());

    SliceParams p;
    p.tune = 12.0f;
    // Slice 3 spans 4000 frames, so plus 12 semitones halves it to 2000.
    slicer.setSliceParams (3, p);
    juce::AudioBuffer<float> out;
    slicer.renderSlice (3, out);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 2000);
    juce::AudioBuffer<float> untouched (1, 5);
    // Slice index 8 is out of range, so the buffer keeps its size.
    slicer.renderSlice (8, untouched);
    EXPECT_EQ (untouched.getNumSamples(), 5);
}
