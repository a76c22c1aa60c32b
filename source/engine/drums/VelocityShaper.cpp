/*
 * Maps a pad velocity in 0..1 through the selected curve, treating non-finite input as 0.
 */
#include "VelocityShaper.h"

#include <algorithm>
#include <cmath>

namespace qora
{
float VelocityShaper::apply (VelocityCurve type, float x) const noexcept
{
    x = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    switch (type)
    {
        case VelocityCurve::exponential: return x * x;
        case VelocityCurve::logarithmic: return std::sqrt (x);
        case VelocityCurve::fixed: return 1.0f;
        case VelocityCurve::custom:
        {
            if (! customPointsSet)
                return x;
            // Custom points are spaced 1/127 apart and interpolated linearly: x = 0.5 gives 63.5,
            // the mean of points 63 and 64; x = 1 gives index 127, where min keeps the neighbour
            // in range.
            const int i = (int) (x * 127.0f);
            const float f = x * 127.0f - (float) i;
            const float a = points[(size_t) i];
            const float b = points[(size_t) std::min (i + 1, 127)];
            return a + (b - a) * f;
        }
        case VelocityCurve::linear:
        default: return x;
    }
}

void VelocityShaper::setPoints (const std::array<float, 128>& newPoints) noexcept
{
    points = newPoints;
    customPointsSet = true;
}
} // namespace qora
