#pragma once

#include "SliceTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace qora
{
/** One AUTOKIT choice: drum pad 0..7 receives slice `slice`, whose drum class is `tag`. */
struct KitAssignment
{
    int32_t pad = 0;
    int32_t slice = 0;
    SliceTag tag = 0;
};

/** Pad parameters AUTOKIT writes for the drum class of the slice it assigned. */
struct AutoKitPadDefaults
{
    int32_t polyphony = 4;
    int32_t chokeGroup = 0;
    float decay = 0.0f;
};

/**
    Fills pads 1..8 (0..7 in code) with the loudest slice (highest rms; the earliest wins ties)
    of their drum classes: kick or sub on pads 1 and 2, snare on 3 and 4, hi-hat or cymbal on 5
    and 6, clap on 7, tom or perc on 8; the second pad of a pair never takes the slice of the
    first. All slices are considered, not only the first 16. Pads without a candidate get no
    assignment. Pure function.
*/
std::vector<KitAssignment> chooseAutoKit (const std::vector<Slice>& slices);

/** Polyphony, choke group and decay for a pad that received a slice of drum class `tag`. */
AutoKitPadDefaults autoKitPadDefaults (SliceTag tag) noexcept;

/**
    What the editor shows in its "AUTOKIT" information box after `assigned` assignments:
    "No drum-typed slices detected. Slice a drum loop first." for none, otherwise
    n + " of 8 pads assigned." with "\nSlice more drum types to fill the rest." below 8.
*/
juce::String autoKitMessage (int assigned);
} // namespace qora
