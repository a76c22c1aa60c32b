#pragma once

#include "engine/shared/JobProgress.h"

#include <juce_core/juce_core.h>

namespace qora
{
class AudioSlicer;
class SlicePlayer;
struct GrooveTemplate;

/**
    The whole import of an audio file into the slicer, shared by the editor and the tests:
    load, cut into 8 equal slices, publish them to the player (every sounding slice stops), then
    extract the loop's groove at the slicer's current `originalBpm` and, when more than three
    steps received onsets, copy its offsets into the sequencer (GROOVE on/off is left alone).
    Returns false, changing nothing, when the file cannot be loaded. `groove`, when given,
    receives the extracted template.

    Message thread only.
*/
bool importIntoSlicer (AudioSlicer& slicer, SlicePlayer& player, const juce::File& file,
                       GrooveTemplate* groove = nullptr);

/**
    The two halves of importIntoSlicer. prepareImport loads and cuts into 8 equal slices (any
    non-audio thread, on a slicer nobody else uses; false when the file cannot be loaded or
    `progress` was cancelled); finishImport publishes and applies the groove (message thread,
    on the slicer the editor and player use).
*/
bool prepareImport (AudioSlicer& slicer, const juce::File& file, const JobProgress& progress = {});
void finishImport (AudioSlicer& slicer, SlicePlayer& player, GrooveTemplate* groove = nullptr);
} // namespace qora
