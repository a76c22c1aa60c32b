#pragma once

#include "Biquad.h"
#include "StereoLanes.h"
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
    Threads: `design` anywhere; `processLanes` and `reset` on the audio thread (or while it is stopped).
*/
class PadEqualiser
{
public:
    static EqCoefficients design (const EqSettings& settings, double sampleRate) noexcept;

    /**
        Filters the pads of `lanes` side by side (pad k with `equalisers[k]` and `coefficients[k]`),
        each lane exactly as one channel filtered on its own; a pad whose coefficients are null,
        and a band at 0 dB, pass unchanged and keep their state.
    */
    static void processLanes (StereoLanes& lanes, int numPads, PadEqualiser* const* equalisers,
                              const EqCoefficients* const* coefficients) noexcept;

    void reset() noexcept;

private:
    // Low shelf L/R, peak L/R, high shelf L/R.
    BiquadState sections[6];
};
} // namespace qora
