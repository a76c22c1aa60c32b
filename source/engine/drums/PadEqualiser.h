#pragma once

#include "Biquad.h"
#include "PadParams.h"

namespace qora
{
/** The three bands' coefficients; both channels of a band share them. */
struct EqCoefficients
{
    BiquadCoefficients lowShelf, midPeak, highShelf;
    // A band at 0 dB is an exact pass-through and is skipped.
    bool lowActive = false, midActive = false, highActive = false;
};

/**
    Low shelf, peak and high shelf in series on each channel. Filter state persists from block to
    block and is cleared by `reset`.
    Threads: `design` anywhere; `process` and `reset` on the audio thread (or while it is stopped).
*/
class PadEqualiser
{
public:
    static EqCoefficients design (const EqSettings& settings, double sampleRate) noexcept;

    void process (const EqCoefficients& c, float* left, float* right, int numSamples) noexcept;
    void reset() noexcept;

private:
    // Low shelf L/R, peak L/R, high shelf L/R.
    BiquadState sections[6];
};
} // namespace qora
