#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace qora
{
/** Spectral and temporal features of the first half second of a slice. Band levels are
    relative to the overall RMS of the analysed part. */
struct SliceFeatures
{
    double sampleRate = 0.0;
    int32_t lengthFrames = 0; // the whole slice, limited to the sample
    float sub = 0.0f;         // below 100 Hz
    float low = 0.0f;         // 100..400 Hz
    float mid = 0.0f;         // 400..2000 Hz
    float highMid = 0.0f;     // 2000..6000 Hz
    float high = 0.0f;        // 6000 Hz .. 0.45 × sample rate
    float zeroCrossingRate = 0.0f; // sign changes per sample
    float attackMs = 0.0f;    // start to the first sample at 90 % of the peak
    float rms = 0.0f;
};

/**
    Features of frames [start, end) of `buffer` (mono mix of all channels, at most the first half
    second analysed). Empty or inverted ranges give all-zero features; non-finite samples count
    as silence. Pure function.
*/
SliceFeatures extractFeatures (const juce::AudioBuffer<float>& buffer, int32_t start, int32_t end,
                               double sampleRate);
/** The same from the whole file's mono mix (analysis::monoMix), `frames` samples long. */
SliceFeatures extractFeatures (const float* mono, int frames, int32_t start, int32_t end, double sampleRate);

/**
    RMS of `signal` after a second-order Butterworth high-pass at highPassHz (used when > 1 Hz)
    and low-pass at lowPassHz (used when > 1 Hz and below Nyquist). A band that starts at or
    above Nyquist holds nothing and gives 0.
*/
float bandRms (const float* signal, int n, double sampleRate, double highPassHz, double lowPassHz);

/** The drum class of a slice from its features: a fixed decision list; 0 when undecidable. */
SliceTag classify (const SliceFeatures& features);
} // namespace qora
