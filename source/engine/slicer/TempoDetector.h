#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/slicer/OnsetDetector.h"

#include <cstdint>
#include <vector>

namespace qora
{
/** A tempo estimate; the fallback is {120, 0, false}. */
struct TempoEstimate
{
    double bpm = 120.0;
    double confidence = 0.0; // weight of the winning histogram bin over all weight, 0..1
    bool reliable = false;   // confidence > 0.15
};

/**
    Histogram of the intervals between ascending onsets, in 5 ms bins from minPeriod to maxPeriod
    (seconds). Onsets k apart add 1/k to the bin of their interval; the inner walk stops at the
    first interval longer than maxPeriod. Empty for fewer than two onsets or unusable arguments.
*/
std::vector<double> intervalHistogram (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minPeriod, double maxPeriod);

/**
    Tempo from a list of ascending onset positions: the strongest interval bin (lower edge), with
    octave correction toward a half or double tempo whose bin is clearly stronger, clamped to
    minBpm..maxBpm. Fewer than 4 onsets or no usable interval give the fallback.
*/
TempoEstimate estimateTempoFromOnsets (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minBpm = 60.0, double maxBpm = 200.0);

/**
    Tempo of a loop: onsets from the onset detector (sensitivity 1.2, minimum gap 40 ms), then
    `estimateTempoFromOnsets`. Pure function; empty buffers and unusable rates or tempo ranges
    give the fallback.
*/
TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate,
                             double minBpm = 60.0, double maxBpm = 200.0);
/** The same from the file's onset detection function, computed once for every analysis. */
TempoEstimate estimateTempo (const OnsetFunction& onsets, double sampleRate, double minBpm = 60.0,
                             double maxBpm = 200.0);
} // namespace qora
