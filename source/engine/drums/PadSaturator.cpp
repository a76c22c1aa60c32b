#include "PadSaturator.h"

#include <algorithm>
#include <cmath>

namespace qora
{
namespace
{
    /** tanh from a short series near 0 and one exponential elsewhere (a few float ulps). */
    inline float fastTanh (float x) noexcept
    {
        const float ax = std::abs (x);
        if (ax <= 0.25f)
        {
            // Odd series to x⁹: error below 3e-9 on this range.
            const float x2 = x * x;
            return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
        }
        const float t = 1.0f - 2.0f / (std::exp (std::min (2.0f * ax, 40.0f)) + 1.0f);
        return std::copysign (t, x);
    }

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
    // The normalising tanh(k) depends only on the drive: computed once per block.
    switch (type)
    {
        case SaturationType::hard:
        {
            const float k = 9.0f * drive + 1.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = std::clamp (k * left[i], -1.0f, 1.0f);
                right[i] = std::clamp (k * right[i], -1.0f, 1.0f);
            }
            return;
        }
        case SaturationType::tube:
        {
            const float kPos = 4.0f * drive + 1.0f, kNeg = 8.0f * drive + 2.0f;
            const float nPos = std::tanh (kPos), nNeg = std::tanh (kNeg);
            if (std::abs (nPos) < 1.0e-6f || std::abs (nNeg) < 1.0e-6f)
                break; // degenerate drive: the exact per-sample path below
            const float invPos = 1.0f / nPos, invNeg = 0.5f / nNeg;
            for (int i = 0; i < numSamples; ++i)
            {
                const float l = left[i], r = right[i];
                left[i] = l >= 0.0f ? fastTanh (kPos * l) * invPos : fastTanh (kNeg * l) * invNeg;
                right[i] = r >= 0.0f ? fastTanh (kPos * r) * invPos : fastTanh (kNeg * r) * invNeg;
            }
            return;
        }
        case SaturationType::soft:
        default:
        {
            const float k = 5.0f * drive + 1.0f;
            const float norm = std::tanh (k);
            if (std::abs (norm) < 1.0e-6f)
                break;
            const float inv = 1.0f / norm;
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = fastTanh (k * left[i]) * inv;
                right[i] = fastTanh (k * right[i]) * inv;
            }
            return;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = shape (type, drive, left[i]);
        right[i] = shape (type, drive, right[i]);
    }
}
} // namespace qora
