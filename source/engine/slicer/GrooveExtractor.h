#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/slicer/OnsetDetector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qora
{
/** How the hits of a loop deviate from a straight 16th-note grid, per step of one bar. */
struct GrooveTemplate
{
    /** Mean deviation per step in 16th notes (positive = late), clamped to ±0.45; 0 without onsets. */
    std::array<float, 16> offsets {};
    int32_t stepsWithOnsets = 0;
    /** Mean of the unclamped absolute step offsets over the steps with onsets. */
    float meanAbsDeviation = 0.0f;

    /** Whether the template carries enough steps to replace the sequencer's offsets. */
    bool isUsable() const noexcept { return stepsWithOnsets > 3; }
};

/**
    Groove of ascending onset positions on a 16th-note grid at `bpm` that starts at frame 0.
    Onsets further than 0.45 of a 16th from their grid line are ignored; later bars fold onto
    the same 16 steps. Unusable rates or tempos give an all-zero template.
*/
GrooveTemplate grooveFromOnsets (const std::vector<int32_t>& onsets, double sampleRate, double bpm);

/** Per-step summary: means of sums[s] / counts[s], clamped offsets and the mean absolute deviation. */
GrooveTemplate summariseGroove (const std::array<double, 16>& sums, const std::array<int, 16>& counts);

/**
    Groove of a loop: onsets from the onset detector (sensitivity 1.2, minimum gap 60 ms), then
    `grooveFromOnsets`. Pure function; an empty buffer, a non-positive rate or tempo give all zeros.
*/
GrooveTemplate extractGroove (const juce::AudioBuffer<float>& buffer, double sampleRate, double bpm);
/** The same from the file's onset detection function, computed once for every analysis. */
GrooveTemplate extractGroove (const OnsetFunction& onsets, double sampleRate, double bpm);
} // namespace qora
