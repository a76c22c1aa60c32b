#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace qora
{
/**
    The timbre measures of a slice that the trained class model reads, by index into
    `SliceFeatures::timbre`. Spectra are Hann-windowed frames of about 23 ms: "early" is the
    first frame, "whole" the power average over every frame of the analysed part. Band shares
    are log10 of the band's part of the spectrum's power; frequencies are log2 of Hz.
*/
namespace Timbre
{
enum : int
{
    wholeBand0 = 0,      // 11 bands: below 40 Hz, 40-80, 80-150, 150-300, 300-600, 600-1200,
    earlyBand0 = 11,     // 1200-2500, 2500-5000, 5000-10000, 10000-16000, above 16000 Hz
    wholeCentroid = 22,  // spectral centroid
    wholeRolloff = 23,   // frequency under which 85 % of the power lies
    wholeFlatness = 24,  // log10 of geometric / arithmetic mean power, 100 Hz .. 16 kHz
    earlyCentroid = 25,
    earlyRolloff = 26,
    earlyFlatness = 27,
    lowPeakiness = 28,   // log10 of the strongest bin's power over the mean power, 30 Hz .. 1 kHz
    peakFrequency = 29,  // the strongest bin of the whole spectrum
    attack = 30,         // log(1 + ms) from the start to the envelope's peak (2 ms frames)
    decay10 = 31,        // log(1 + ms) from the envelope's peak to 10 dB below it (or to the end)
    decay20 = 32,
    decay30 = 33,
    tailLevel = 34,      // mean power from 100 ms on over the peak power, in dB / 60, -1 at most
    bursts = 35,         // separate envelope peaks within the first 60 ms (claps have several)
    zeroCrossings = 36,  // zeroCrossingRate
    count = 37
};
/** A short name of each measure ("wholeBand0", ...), for feature dumps. */
const char* name (int index) noexcept;
} // namespace Timbre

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
    /** The class model's inputs (`Timbre` indices); all 0 when the slice is silent or empty. */
    std::array<float, Timbre::count> timbre {};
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

/**
    The drum class of a slice from its features; 0 when undecidable (shorter than 64 frames,
    silent, no valid rate). A slice of 700 ms or more that holds its level (no drum one-shot
    does) is decided by its bands: Cymbal (bright noise), Sub, Vocal, Melody or FX; so is a long
    pure sub-bass tone that decays slower than a kick (Sub). A pure tone under 100 Hz that dies
    away is a Kick. Everything else gets the drum class
    (kick, snare, hi-hat, clap, tom, cymbal, perc) that the trained model (SliceClassModel.h)
    rates highest. Deterministic; never fails.
*/
SliceTag classify (const SliceFeatures& features);

/** The drum class the trained model alone gives `features` (one of the seven drum classes). */
SliceTag classifyDrum (const SliceFeatures& features);
} // namespace qora
