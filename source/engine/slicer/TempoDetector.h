#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/slicer/OnsetDetector.h"

#include <cstdint>
#include <vector>

namespace qora
{
/**
    A tempo estimate; the fallback is {120, 0, false}.

    For a loop (a file whose length is a whole number of bars at the estimate, see
    `estimateLoopTempo`) `confidence` is the share of the onsets' strength that lies on the
    chosen 16th-note grid, and `reliable` says the evidence is clear: at least 4 onsets, at least
    70 % of their strength on the grid, the winning reading scoring at least 1.2 times the next
    best one, no reading of the same metre at twice or half the tempo inside 70..180 BPM fitting
    at least 90 % as well (16th-note hats at 80 BPM are 8th-note hats at 160 with the backbeat
    on every other beat: the onsets cannot tell which is meant), and no reading of the other
    metre fitting at least 90 % as well while scoring at least half as much. Otherwise (the
    interval histogram) `confidence` is the weight of the winning bin over all weight and
    `reliable` is confidence > 0.15.
*/
struct TempoEstimate
{
    double bpm = 120.0;
    double confidence = 0.0;
    bool reliable = false;
};

/**
    Histogram of the intervals between ascending onsets, in 5 ms bins from minPeriod to maxPeriod
    (seconds). Onsets k apart add 1/k to the bin of their interval; the inner walk stops at the
    first interval longer than maxPeriod. Empty for fewer than two onsets or unusable arguments.
*/
std::vector<double> intervalHistogram (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minPeriod, double maxPeriod);

/**
    Tempo from a list of ascending onset positions: the strongest interval bin (lower edge); a
    result below 70 BPM moves to twice the tempo, one above 180 BPM to half of it, when that
    tempo's bin holds at least 1 / 1.3 of the winning weight; clamped to minBpm..maxBpm. Fewer
    than 4 onsets or no usable interval give the fallback.
*/
TempoEstimate estimateTempoFromOnsets (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minBpm = 60.0, double maxBpm = 200.0);

/**
    Tempo of a loop of `loopFrames` frames from its ascending onsets and their strengths (the
    same size as `onsets`; empty = all equal). The readings are the loop's length as 1, 2, 4 or
    8 bars of 4/4 or of 3/4 inside minBpm..maxBpm. Each is scored by how well the onsets fall on
    its 16th-note grid (straight, or with swung 8ths or 16ths, the best fitting; within a
    Gaussian tolerance of 0.12 of a 16th but at most 12 ms, so a slower reading's coarser grid
    gains nothing; the fit counts to the fourth power), by how much of the onsets' strength lies
    on its beats, by a preference for tempos near 120 BPM (and for 70..180 BPM), and by the bar
    count (one bar, the commonest loop, first; then two, four, eight) and metre (4/4 before
    3/4); the best reading wins. When every reading leaves more than 40 % of the onsets'
    strength off its grid, the file is not taken for a loop and the interval histogram
    (`estimateTempoFromOnsets`) answers. See TempoEstimate for `reliable`.
*/
TempoEstimate estimateLoopTempo (const std::vector<int32_t>& onsets, const std::vector<float>& strengths,
                                 double sampleRate, int64_t loopFrames, double minBpm = 60.0,
                                 double maxBpm = 200.0);

/**
    Tempo of a loop: onsets from the onset detector (sensitivity 1.2, minimum gap 40 ms), then
    `estimateLoopTempo` with the buffer's length as the loop's. Pure function; empty buffers and
    unusable rates or tempo ranges give the fallback.
*/
TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate,
                             double minBpm = 60.0, double maxBpm = 200.0);
/** The same from the file's onset detection function, computed once for every analysis. */
TempoEstimate estimateTempo (const OnsetFunction& onsets, double sampleRate, double minBpm = 60.0,
                             double maxBpm = 200.0);
} // namespace qora
