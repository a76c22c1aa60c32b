/*
 * Builds biquad coefficients for a low-pass, a low or high shelf and a peak from JUCE's IIR
 * designs, converted by fromJuce. Each design first passes its inputs through the clamps below, so
 * any float from a document gives finite coefficients.
 */
#include "Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace qora
{
using Array = juce::dsp::IIR::ArrayCoefficients<float>;

namespace
{
    // Values from documents are not range-checked by their callers; keep the designs finite.
    float safeFreq (double rate, float f) noexcept { return juce::jlimit (10.0f, (float) (0.499 * rate), std::isfinite (f) ? f : 1000.0f); }
    // A NaN or infinite q becomes 0.707; smaller finite values are raised to 0.01.
    float safeQ (float q) noexcept { return std::isfinite (q) ? juce::jmax (0.01f, q) : 0.707f; }
    // Gain is clamped to ±120 dB before conversion, so 6 dB gives about 1.995, and a non-finite
    // gain gives unity.
    float safeGain (float db) noexcept { return std::isfinite (db) ? juce::Decibels::decibelsToGain (juce::jlimit (-120.0f, 120.0f, db), -1000.0f) : 1.0f; }
} // namespace

BiquadCoefficients BiquadCoefficients::lowPass (double rate, float cutoff, float q) noexcept
{
    // At 48 kHz a cutoff of 30000 Hz is clamped to 23952 Hz, and a NaN cutoff becomes 1000 Hz.
    return fromJuce (Array::makeLowPass (rate, safeFreq (rate, cutoff), safeQ (q)));
}

BiquadCoefficients BiquadCoefficients::lowShelf (double rate, float freq, float gainDb) noexcept
{
    // Shelf slope 1 is the curve of q = 1/sqrt(2).
    return fromJuce (Array::makeLowShelf (rate, safeFreq (rate, freq), 0.70710678f, safeGain (gainDb)));
}

BiquadCoefficients BiquadCoefficients::peak (double rate, float freq, float q, float gainDb) noexcept
{
    return fromJuce (Array::makePeakFilter (rate, safeFreq (rate, freq), safeQ (q), safeGain (gainDb)));
}

BiquadCoefficients BiquadCoefficients::highShelf (double rate, float freq, float gainDb) noexcept
{
    return fromJuce (Array::makeHighShelf (rate, safeFreq (rate, freq), 0.70710678f, safeGain (gainDb)));
}
} // namespace qora
