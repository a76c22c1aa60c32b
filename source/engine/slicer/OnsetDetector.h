#pragma once

#include "engine/shared/JobProgress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace qora
{
/**
    The onset detection function of a whole file: spectral flux of 1024-point Hann frames
    (hop 256) of the mono mix, median-of-three smoothed, with its mean and variance. Computed
    once per loaded file; transient slicing, tempo and groove each pick their onsets from it
    with their own sensitivity and minimum gap.
*/
struct OnsetFunction
{
    std::vector<float> smoothed;
    double mean = 0.0;
    double variance = 0.0;
    /** Frames of the audio it was computed from. */
    int32_t frames = 0;
};

/**
    The detection function of `frames` samples of a mono signal (analysis::monoMix). Work is
    shared with a second thread when `threads` is 2; `alongside`, when given, runs once as one
    more work item (another analysis of the same file), on whichever thread takes it first.
    `progress` hears how many of the frames are done; false, leaving `out` without a function,
    when it was cancelled meanwhile.
*/
bool computeOnsetFunction (const float* mono, int32_t frames, OnsetFunction& out,
                           const JobProgress& progress = {}, int threads = 1,
                           const std::function<void()>& alongside = {});

/**
    Peaks of the detection function above mean + sensitivity × deviation, at least `minGapMs`
    apart (the earlier one wins); ascending frame positions (frame centres) in 0 .. frames - 1.
*/
std::vector<int32_t> pickOnsets (const OnsetFunction& function, double sampleRate, float sensitivity,
                                 float minGapMs);

/**
    Spectral-flux onset detector (1024-point Hann FFT, hop 256, median-of-three smoothing,
    mean + sensitivity × deviation threshold, minimum gap): computeOnsetFunction, then
    pickOnsets. Pure function of its inputs; non-finite samples count as silence.
*/
std::vector<int32_t> detectOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   float sensitivity, float minGapMs);
} // namespace qora
