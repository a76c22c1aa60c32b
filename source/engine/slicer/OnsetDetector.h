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
    The onset detection function of a whole file: spectral flux of log-compressed magnitudes
    (log (1 + 100 |X|)) of 1024-point Hann frames (hop 256) of the mono mix, median-of-three
    smoothed, with its mean and variance; and a short-hop attack envelope that places each
    detected onset on its attack's start. Computed once per loaded file; transient slicing,
    tempo and groove each pick their onsets from it with their own sensitivity and minimum gap.
*/
struct OnsetFunction
{
    /** Samples per block of the attack envelope. */
    static constexpr int envelopeHop = 16;

    std::vector<float> smoothed;
    double mean = 0.0;
    double variance = 0.0;
    /** Energy of the first difference of the mono mix (its treble: hits stand out from the
        tails of low sounds) in blocks of `envelopeHop` samples, block b covering samples
        b × envelopeHop .. (b + 1) × envelopeHop - 1. */
    std::vector<float> attackEnvelope;
    /** The rise of the file's first 1024 samples over its last 1024 (what precedes them when
        the file plays as a loop), each under half a Hann window flat towards the loop point;
        0 for files shorter than two analysis frames. */
    float startRise = 0.0f;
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
    Onsets picked from the detection function: local maxima above the function's mean over the
    surrounding 0.1 s either side plus sensitivity × 0.3 × its deviation over the whole file
    (a larger sensitivity asks for clearer hits), at least `minGapMs` apart (the earlier one
    wins). Each peak frame is then placed on its attack's start: in the attack envelope around
    the frame (±768 samples of its centre), the block that rises most over the lowest of the
    12 blocks before it is the hit; from the lowest block of the 32 before that one, the attack
    starts at the first block whose energy rises above that minimum by 5 % of the rise.
    The file's start is an onset when it rises over the file's end (a loop cut on its downbeat
    starts with a hit no frame of the file sees rise; a sound ringing across the loop's end does
    not rise): its rise (startRise) above the threshold of the frames there and no smaller than
    the second frame's value. It is placed where the attack search of any hit, over the
    envelope of the file's end followed by its first 20 ms, finds an attack starting within
    5 ms of the first sample, else on the first sample. It wins over onsets within the minimum
    gap after it.
    Ascending frame positions (block starts, 16-sample resolution) in 0 .. frames - 1, no two
    equal.
*/
std::vector<int32_t> pickOnsets (const OnsetFunction& function, double sampleRate, float sensitivity,
                                 float minGapMs);

/**
    Strength of each picked onset: the largest value of the detection function among the
    analysis frames whose centres lie within 256 samples before to 768 samples after it (where
    the frame that found the attack lies). 0 for positions outside the function.
*/
std::vector<float> onsetStrengths (const OnsetFunction& function, const std::vector<int32_t>& onsets);

/**
    Spectral-flux onset detector (1024-point Hann FFT, hop 256, median-of-three smoothing,
    local threshold, minimum gap, positions on the attacks' starts): computeOnsetFunction, then
    pickOnsets. Pure function of its inputs; non-finite samples count as silence.
*/
std::vector<int32_t> detectOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   float sensitivity, float minGapMs);
} // namespace qora
