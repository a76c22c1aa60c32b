/*
 * Moves up to four stereo signals between separate channel buffers and the interleaved lanes of
 * StereoLanes, and back. Each half of the lanes holds two signals. sourcesOf picks a half's four
 * channel pointers, using a shared silent buffer for absent signals. loadHalf gathers them four
 * samples at a time through a 4x4 transpose, and storeHalf undoes it. store writes back the
 * numSamples that load recorded, so load must come first.
 */
#include "StereoLanes.h"

namespace qora
{
using lanes::Float4;

namespace
{
    /** Four rows of four become four columns of four (and back: the same exchange). */
    inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
    {
        // With a..d holding four samples each of L0, R0, L1 and R1, the result holds one sample of
        // all four channels per vector: a becomes {a0, b0, c0, d0}, b becomes {a1, b1, c1, d1},
        // and so on.
        const Float4 t0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
        const Float4 t1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const Float4 t2 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
        const Float4 t3 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
        b = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
        c = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
        d = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
    }

    /** The four channels of one half (two signals), missing signals read as silence. */
    struct HalfSources
    {
        const float* channel[4];
    };

    // Absent signals read from here without the offset, so n must stay within maxSamples for those
    // reads to stay inside it.
    constexpr float silence[StereoLanes::maxSamples] {};

    HalfSources sourcesOf (float* const* left, float* const* right, int numSignals, int firstSignal, int offset) noexcept
    {
        HalfSources h;
        for (int k = 0; k < 2; ++k)
        {
            const int p = firstSignal + k;
            const bool there = p < numSignals;
            h.channel[2 * k] = there ? left[p] + offset : silence;
            h.channel[2 * k + 1] = there ? right[p] + offset : silence;
        }
        return h;
    }

    void loadHalf (Float4* dest, const HalfSources& h, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Float4 a = lanes::load (h.channel[0] + i), b = lanes::load (h.channel[1] + i);
            Float4 c = lanes::load (h.channel[2] + i), d = lanes::load (h.channel[3] + i);
            transpose (a, b, c, d);
            dest[i] = a;
            dest[i + 1] = b;
            dest[i + 2] = c;
            dest[i + 3] = d;
        }
        // This handles the tail when n is not divisible by four: for n = 10 the loop above fills
        // samples 0 to 7 and this one fills 8 and 9.
        for (; i < n; ++i)
            dest[i] = Float4 { h.channel[0][i], h.channel[1][i], h.channel[2][i], h.channel[3][i] };
    }

    void storeHalf (const Float4* src, float* const* left, float* const* right, int numSignals, int firstSignal, int offset, int n) noexcept
    {
        float* out[4] {};
        for (int k = 0; k < 2; ++k)
            if (firstSignal + k < numSignals)
            {
                out[2 * k] = left[firstSignal + k] + offset;
                out[2 * k + 1] = right[firstSignal + k] + offset;
            }
        // A half with one signal present writes only two channels, so the null pointers of the
        // absent signal are never used; with numSignals = 3 the back half writes only signal 2.
        const int channels = numSignals - firstSignal >= 2 ? 4 : 2;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Float4 rows[4] { src[i], src[i + 1], src[i + 2], src[i + 3] };
            transpose (rows[0], rows[1], rows[2], rows[3]);
            for (int c = 0; c < channels; ++c)
                lanes::store (out[c] + i, rows[c]);
        }
        for (; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out[c][i] = src[i][c];
    }
} // namespace

void StereoLanes::load (float* const* left, float* const* right, int numSignals, int offset, int n) noexcept
{
    numSamples = n;
    loadHalf (front.data(), sourcesOf (left, right, numSignals, 0, offset), n);
    // With two signals or fewer, back is zeroed, so the lanes of signals 2 and 3 hold silence.
    if (numSignals > 2)
        loadHalf (back.data(), sourcesOf (left, right, numSignals, 2, offset), n);
    else
        for (int i = 0; i < n; ++i)
            back[(size_t) i] = Float4 {};
}

void StereoLanes::store (float* const* left, float* const* right, int numSignals, int offset) const noexcept
{
    storeHalf (front.data(), left, right, numSignals, 0, offset, numSamples);
    if (numSignals > 2)
        storeHalf (back.data(), left, right, numSignals, 2, offset, numSamples);
}
} // namespace qora
