#include "PadSaturator.h"

#include "engine/shared/FloatLanes.h"

#include <algorithm>
#include <cmath>

namespace qora
{
using lanes::Float4;
using lanes::Int4;

namespace
{
    /** tanh of four samples: a short series near 0, one exponential elsewhere. */
    inline Float4 fastTanh (Float4 x) noexcept
    {
        const Float4 ax = lanes::abs (x);
        // Odd series to x⁹: error below 3e-9 on |x| <= 1/4.
        const Float4 x2 = x * x;
        const Float4 series = x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
        const Int4 small = ax <= 0.25f;
        if (! lanes::any (~small))
            return series;
        constexpr float log2e = 1.44269504f;
        const Float4 e = lanes::exp2 (lanes::min (2.0f * ax, lanes::splat (40.0f)) * log2e);
        const Float4 t = 1.0f - 2.0f / (e + 1.0f);
        return lanes::select (small, series, lanes::copysign (t, x));
    }

    /** `curve` over both channels, four samples at a time (the last few through a padded copy). */
    template <typename Curve>
    inline void eachFour (float* left, float* right, int n, Curve curve) noexcept
    {
        for (float* channel : { left, right })
        {
            int i = 0;
            for (; i + 4 <= n; i += 4)
                lanes::store (channel + i, curve (lanes::load (channel + i)));
            if (i < n)
            {
                float rest[4] {};
                std::copy (channel + i, channel + n, rest);
                lanes::store (rest, curve (lanes::load (rest)));
                std::copy (rest, rest + (n - i), channel + i);
            }
        }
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
            const Float4 k = lanes::splat (9.0f * drive + 1.0f), low = lanes::splat (-1.0f), high = lanes::splat (1.0f);
            // std::clamp: below the low end the low end, above the high end the high end, else the value.
            eachFour (left, right, numSamples, [&] (Float4 x) {
                const Float4 v = k * x;
                return lanes::select (v < low, low, lanes::select (high < v, high, v));
            });
            return;
        }
        case SaturationType::tube:
        {
            const float kPos = 4.0f * drive + 1.0f, kNeg = 8.0f * drive + 2.0f;
            const float nPos = std::tanh (kPos), nNeg = std::tanh (kNeg);
            if (std::abs (nPos) < 1.0e-6f || std::abs (nNeg) < 1.0e-6f)
                break; // degenerate drive: the exact per-sample path below
            const Float4 kp = lanes::splat (kPos), kn = lanes::splat (kNeg);
            const Float4 ip = lanes::splat (1.0f / nPos), in = lanes::splat (0.5f / nNeg);
            eachFour (left, right, numSamples, [&] (Float4 x) {
                const Int4 positive = x >= 0.0f;
                return fastTanh (lanes::select (positive, kp, kn) * x) * lanes::select (positive, ip, in);
            });
            return;
        }
        case SaturationType::soft:
        default:
        {
            const float k = 5.0f * drive + 1.0f;
            const float norm = std::tanh (k);
            if (std::abs (norm) < 1.0e-6f)
                break;
            const Float4 kk = lanes::splat (k), inv = lanes::splat (1.0f / norm);
            eachFour (left, right, numSamples, [&] (Float4 x) { return fastTanh (kk * x) * inv; });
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
