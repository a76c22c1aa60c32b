// The factory demo loop, cut in eight as a new instance cuts it, tags each slice by the main hit
// that starts it: the hits come from the generator's own list, so the truth follows the groove.

#include "DemoLoop.h"
#include "engine/drums/FactoryContent.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceTags.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qora;

namespace
{
using Sound = gen::DemoLoop::Sound;

/** The class a slice holding these sounds at its start is named by: a kick over anything, then
    snare, clap, tom, cymbal, hat (a snare with a hat is Snare, a hat alone Hi-Hat). */
SliceTag mainHit (const std::vector<Sound>& sounds)
{
    const std::pair<std::vector<Sound>, SliceTag> order[] {
        { { Sound::kick }, SliceTags::kick },
        { { Sound::snare, Sound::ghostSnare }, SliceTags::snare },
        { { Sound::clap }, SliceTags::clap },
        { { Sound::highTom, Sound::lowTom }, SliceTags::tom },
        { { Sound::crash }, SliceTags::cymbal },
        { { Sound::closedHat, Sound::openHat }, SliceTags::hiHat },
    };
    for (const auto& [kinds, tag] : order)
        for (const auto k : kinds)
            if (std::find (sounds.begin(), sounds.end(), k) != sounds.end())
                return tag;
    return SliceTags::none;
}
} // namespace

TEST (DemoLoopSlices, EachSliceIsTaggedByTheHitThatStartsIt)
{
    constexpr int bars = 2, slices = 8, stepsPerSlice = bars * 16 / slices;
    test::TempFolder folder;
    const auto file = folder.file ("demo.wav");
    ASSERT_TRUE (test::writeWav (file, gen::DemoLoop::render (gen::DrumSynth (44100.0), FactoryContent::loopBpm, bars),
                                 44100.0, 24));
    AudioSlicer slicer;
    ASSERT_TRUE (slicer.loadFile (file));
    slicer.autoSlice (slices);
    ASSERT_EQ (slicer.getSlices().size(), (size_t) slices);

    const auto hits = gen::DemoLoop::hits (bars);
    juce::String expected, got;
    int kicks = 0;
    for (int i = 0; i < slices; ++i)
    {
        std::vector<Sound> atStart;
        for (const auto& h : hits)
            if (h.step == i * stepsPerSlice)
                atStart.push_back (h.sound);
        const auto truth = mainHit (atStart);
        kicks += truth == SliceTags::kick ? 1 : 0;
        expected << tagChip (truth) << " ";
        got << tagChip (slicer.getSlices()[(size_t) i].tag) << " ";
    }
    EXPECT_EQ (kicks, 2); // the groove has a kick on each downbeat: a kit built from it has one
    EXPECT_EQ (got, expected);
}
