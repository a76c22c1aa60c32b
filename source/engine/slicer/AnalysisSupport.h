#pragma once

#include <cmath>

namespace qora::analysis
{
/** Samples from files can hold NaN or infinity; the analyses treat such samples as silence. */
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

/** True for a usable sample rate (finite and positive). */
inline bool isValidRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}
} // namespace qora::analysis
