#include "PadSaturator.h"

#include <algorithm>
#include <cmath>

namespace qora
{
namespace
{
    // tanh(k·x) / tanh(k); tends to x as k goes to 0, which keeps odd drives finite.
    float normalisedTanh (float k, float x) noexcept
    {
        const float norm = std::tanh (k);
        return std::abs (norm) > 1.0e-6f ? std::tanh (k * x) / norm : x;
    }
} // namespace

float PadSaturator::shape (SaturationType type, float drive, float x) noexcept
{
    switch (type)
    {
        case SaturationType::hard:
        {
            const float k = 9.0f * drive + 1.0f;
            return std::clamp (k * x, -1.0f, 1.0f);
        }
        case SaturationType::tube:
        {
            if (x >= 0.0f)
            {
                const float k = 4.0f * drive + 1.0f;
                return normalisedTanh (k, x);
            }
            const float k = 8.0f * drive + 2.0f;
            return 0.5f * normalisedTanh (k, x);
        }
        case SaturationType::soft:
        default:
        {
            const float k = 5.0f * drive + 1.0f;
            return normalisedTanh (k, x);
        }
    }
}

void PadSaturator::process (SaturationType type, float drive, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = shape (type, drive, left[i]);
        right[i] = shape (type, drive, right[i]);
    }
}
} // namespace qora
