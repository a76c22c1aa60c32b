#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <string>

namespace qora
{
/** Krumhansl–Kessler probe-tone profiles, index 0 = tonic. */
extern const std::array<float, 12> majorKeyProfile;
extern const std::array<float, 12> minorKeyProfile;

/**
    Estimates key and scale of a whole buffer: chroma of 4096-point Hann frames (hop 2048,
    bins up to 6 kHz) correlated with the 24 rotated key profiles. Buffers shorter than 4096
    frames, silent buffers and unusable sample rates give {-1, false, 0}. Pure function;
    non-finite samples count as silence.
*/
KeyEstimate detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate);
/** The same from `frames` samples of the file's mono mix (analysis::monoMix); no key when
    `cancel` became true meanwhile. */
KeyEstimate detectKey (const float* mono, int frames, double sampleRate, const std::atomic<bool>* cancel = nullptr);

/**
    Pearson correlation between chroma[i] and profile[(i - tonic + 12) mod 12] over the 12 pitch
    classes (sums in double); 0 when either side has no variance.
*/
float profileCorrelation (const std::array<float, 12>& chroma, const std::array<float, 12>& profile,
                          int tonic);

/** "C" .. "B" for major keys, "Cm" .. "Bm" for minor keys, "?" for no key. */
std::string keyName (const KeyEstimate& key);
} // namespace qora
