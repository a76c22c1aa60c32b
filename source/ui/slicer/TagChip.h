#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_graphics/juce_graphics.h>

namespace qora
{
/** The small coloured label of a slice's drum class ("KCK", "SNR", ...) drawn into `chip`, as
    the slice pads and the sequencer rows show it. Message thread. */
void drawTagChip (juce::Graphics& g, juce::Rectangle<float> chip, SliceTag tag);
} // namespace qora
