#include "LinearRead.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace qora
{
#if defined(__SSE2__)
namespace
{
    /** Frames k and k + 1 of `s` in the low half (one 8-byte load; frame k need not be 8-byte aligned). */
    inline __m128 framePair (const float* s, size_t k) noexcept
    {
        double pair;
        std::memcpy (&pair, s + k, sizeof pair);
        return _mm_castpd_ps (_mm_set_sd (pair));
    }

    /** Frames k0 … k3 of `s` in one register, and the frames after each in another. */
    inline void framesAndNext (const float* s, size_t k0, size_t k1, size_t k2, size_t k3, __m128& at, __m128& next) noexcept
    {
        const __m128 p01 = _mm_movelh_ps (framePair (s, k0), framePair (s, k1));
        const __m128 p23 = _mm_movelh_ps (framePair (s, k2), framePair (s, k3));
        at = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
        next = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
    }
} // namespace
#endif

double readLinear (const float* left, const float* right, float* outL, float* outR, int n, double position,
                   double rate) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    // Positions of samples j, j + 1 and j + 2, j + 3; frames from their truncation (all positions
    // are at least 0, so the indices are too), fractions from what is left.
    __m128d pa = _mm_set_pd (position + rate, position), pb = _mm_set_pd (position + 3.0 * rate, position + 2.0 * rate);
    const __m128d step = _mm_set1_pd (4.0 * rate);
    for (; j + 4 <= n; j += 4)
    {
        const __m128i ka = _mm_cvttpd_epi32 (pa), kb = _mm_cvttpd_epi32 (pb);
        const __m128 t = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (pa, _mm_cvtepi32_pd (ka))),
                                        _mm_cvtpd_ps (_mm_sub_pd (pb, _mm_cvtepi32_pd (kb))));
        const auto a = (uint64_t) _mm_cvtsi128_si64 (ka), b = (uint64_t) _mm_cvtsi128_si64 (kb);
        const size_t k0 = (uint32_t) a, k1 = a >> 32, k2 = (uint32_t) b, k3 = b >> 32;

        __m128 l0, l1, r0, r1;
        framesAndNext (left, k0, k1, k2, k3, l0, l1);
        framesAndNext (right, k0, k1, k2, k3, r0, r1);
        _mm_storeu_ps (outL + j, _mm_add_ps (l0, _mm_mul_ps (_mm_sub_ps (l1, l0), t)));
        _mm_storeu_ps (outR + j, _mm_add_ps (r0, _mm_mul_ps (_mm_sub_ps (r1, r0), t)));
        pa = _mm_add_pd (pa, step);
        pb = _mm_add_pd (pb, step);
    }
#endif
    for (; j < n; ++j)
    {
        const double p = position + (double) j * rate;
        const int k = (int) p;
        const float t = (float) (p - (double) k);
        outL[j] = left[k] + (left[k + 1] - left[k]) * t;
        outR[j] = right[k] + (right[k + 1] - right[k]) * t;
    }
    return position + (double) n * rate;
}
} // namespace qora
