/*
 * Checks how chooseAutoKit turns tagged slices into pad assignments, and how autoKitMessage and
 * autoKitPadDefaults describe the result. Slices are built with only a tag and an RMS level.
 * Within a tag the louder slices win pads first, ties go to the earlier slice, and slices whose
 * tag no pad accepts are left out.
 */
#include "engine/slicer/AutoKit.h"

#include <gtest/gtest.h>

using namespace qora;

namespace
{
std::vector<Slice> slicesWith (std::initializer_list<std::pair<SliceTag, float>> tagsAndRms)
{
    std::vector<Slice> slices;
    for (auto [tag, rms] : tagsAndRms)
    {
        Slice s;
        s.start = (int) slices.size() * 100;
        s.end = s.start + 100;
        s.tag = tag;
        s.rms = rms;
        slices.push_back (s);
    }
    return slices;
}
} // namespace

TEST (AutoKit, TwoKicksOneSnareThreeHatsFillFivePads)
{
    // Kick 0.5, Hat 0.2, Snare 0.4, Hat 0.3, Kick 0.6, Melody 0.9, Hat 0.1
    const auto slices = slicesWith ({ { 1, 0.5f }, { 3, 0.2f }, { 2, 0.4f }, { 3, 0.3f }, { 1, 0.6f },
                                      { 9, 0.9f }, { 3, 0.1f } });
    const auto kit = chooseAutoKit (slices);
    ASSERT_EQ (kit.size(), 5u);
    // Kicks rank by level: slice 4 (0.6) takes pad 0 and slice 0 (0.5) takes pad 1. The snare,
    // slice 2, takes pad 2. The hats fill pads 4 and 5 with slice 3 (0.3) and then slice 1 (0.2),
    // while the 0.1 hat and the melody get no pad. Pads 3, 6 and 7 stay empty.
    const int expected[][3] = { { 0, 4, 1 }, { 1, 0, 1 }, { 2, 2, 2 }, { 4, 3, 3 }, { 5, 1, 3 } };
    for (size_t i = 0; i < kit.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (kit[i].pad, expected[i][0]);
        EXPECT_EQ (kit[i].slice, expected[i][1]);
        EXPECT_EQ (kit[i].tag, expected[i][2]);
    }
    // Fewer than eight assignments add a hint to slice more drum types.
    EXPECT_EQ (autoKitMessage ((int) kit.size()), "5 of 8 pads assigned.\nSlice more drum types to fill the rest.");
}

TEST (AutoKit, AcceptedClassesTiesAndSlicesBeyondSixteen)
{
    // Pad 1 takes Sub as well as Kick; ties go to the earliest slice; slice 20 counts.
    std::vector<Slice> slices = slicesWith ({ { 7, 0.3f }, { 1, 0.3f }, { 6, 0.2f }, { 4, 0.1f }, { 11, 0.2f },
                                              { 5, 0.2f } });
    while (slices.size() < 20)
        slices.push_back (slicesWith ({ { 0, 1.0f } })[0]);
    slices.push_back (slicesWith ({ { 2, 0.05f } })[0]); // snare at index 20
    const auto kit = chooseAutoKit (slices);
    ASSERT_EQ (kit.size(), 6u);
    EXPECT_EQ (kit[0].pad, 0);
    EXPECT_EQ (kit[0].slice, 0); // Sub wins the tie by coming first
    EXPECT_EQ (kit[0].tag, 7);
    EXPECT_EQ (kit[1].slice, 1);
    EXPECT_EQ (kit[2].pad, 2);
    // The snare at index 20 is still chosen, so selection is not limited to the first 16 slices.
    EXPECT_EQ (kit[2].slice, 20);
    EXPECT_EQ (kit[3].pad, 4);
    EXPECT_EQ (kit[3].tag, 6);
    EXPECT_EQ (kit[4].pad, 6);
    EXPECT_EQ (kit[5].pad, 7);
    EXPECT_EQ (kit[5].slice, 4); // Perc and Tom tie at 0.2: the earlier (Perc) wins
    EXPECT_EQ (autoKitMessage (8), "8 of 8 pads assigned.");
}

TEST (AutoKit, NoDrumTypedSlices)
{
    EXPECT_TRUE (chooseAutoKit ({}).empty());
    // Tags 0, 8, 9 and 10 are accepted by no pad, so the kit is empty.
    EXPECT_TRUE (chooseAutoKit (slicesWith ({ { 0, 0.5f }, { 9, 0.5f }, { 8, 0.5f }, { 10, 0.5f } })).empty());
    EXPECT_EQ (autoKitMessage (0), "No drum-typed slices detected. Slice a drum loop first.");
}

TEST (AutoKit, PadDefaultsByTag)
{
    struct Case
    {
        SliceTag tag;
        int polyphony, choke;
        float decay;
    };
    // Tag 200, outside the listed ones, gets the same defaults as tags 0 and 9: polyphony 4, no
    // choke group and no decay.
    const Case cases[] = { { 1, 1, 0, 0.0f }, { 7, 1, 0, 0.0f }, { 8, 1, 0, 0.0f },  { 2, 4, 0, 0.5f },
                           { 3, 4, 1, 0.15f }, { 4, 2, 0, 0.4f }, { 5, 2, 0, 0.6f },  { 6, 4, 1, 0.0f },
                           { 10, 2, 0, 0.0f }, { 11, 2, 0, 0.3f }, { 0, 4, 0, 0.0f }, { 9, 4, 0, 0.0f },
                           { 200, 4, 0, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.tag);
        const auto d = autoKitPadDefaults (c.tag);
        EXPECT_EQ (d.polyphony, c.polyphony);
        EXPECT_EQ (d.chokeGroup, c.choke);
        EXPECT_FLOAT_EQ (d.decay, c.decay);
    }
}
