#pragma once

#include "DrumEnums.h"

namespace qora
{
/**
    Memoryless waveshaper: soft (tanh), hard (clip) or tube (asymmetric tanh). Any thread.

    `process` runs four samples at a time. Its tanh is a short series for |x| <= 1/4 (exactly as
    the series is written) and 1 − 2 / (e^2|x| + 1) elsewhere, with the lane approximation of
    2^x: within 1.5e-7 of the exact curve (a float rounding or two), nothing to hear.
*/
class PadSaturator
{
public:
    /** One sample through the curve of `type` at `drive` (0..1), with the library's tanh. */
    static float shape (SaturationType type, float drive, float x) noexcept;

    static void process (SaturationType type, float drive, float* left, float* right, int numSamples) noexcept;
};
} // namespace qora
