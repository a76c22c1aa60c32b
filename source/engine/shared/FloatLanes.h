#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace qora::lanes
{
/**
    Four floats worked on side by side: one SSE register on x86-64 (the baseline instruction set,
    so the code runs on every x86-64 machine), plain per-lane code elsewhere. Built on the
    compiler's vector extension (GCC and Clang): + - * / and comparisons act lane by lane with
    the IEEE rounding of the scalar operations, so a lane gives the bits the same scalar
    expression gives. Comparisons give an Int4 mask (all ones where true).

    exp2 and log2 are polynomial approximations (their error bounds are stated with them); every
    other operation here is exact.
*/
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int32_t __attribute__ ((vector_size (16)));

inline Float4 splat (float v) noexcept { return Float4 { v, v, v, v }; }
inline Int4 splat (int32_t v) noexcept { return Int4 { v, v, v, v }; }

inline Float4 load (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof v); }

/** Lanes of `a` where `mask` is set, of `b` elsewhere. */
inline Float4 select (Int4 mask, Float4 a, Float4 b) noexcept { return (Float4) ((mask & (Int4) a) | (~mask & (Int4) b)); }
inline Int4 select (Int4 mask, Int4 a, Int4 b) noexcept { return (mask & a) | (~mask & b); }

inline bool any (Int4 mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

inline Float4 sqrt (Float4 v) noexcept
{
#if defined(__SSE2__)
    return (Float4) _mm_sqrt_ps ((__m128) v);
#else
    return Float4 { __builtin_sqrtf (v[0]), __builtin_sqrtf (v[1]), __builtin_sqrtf (v[2]), __builtin_sqrtf (v[3]) };
#endif
}

inline Float4 abs (Float4 v) noexcept { return (Float4) ((Int4) v & splat (0x7fffffff)); }

/** The magnitude of `magnitude` with the sign of `sign` (std::copysign per lane). */
inline Float4 copysign (Float4 magnitude, Float4 sign) noexcept
{
    const Int4 signBit = splat ((int32_t) 0x80000000);
    return (Float4) (((Int4) magnitude & ~signBit) | ((Int4) sign & signBit));
}

/** std::min and std::max per lane, with their answer when a lane is NaN (the first argument). */
inline Float4 min (Float4 a, Float4 b) noexcept { return select (b < a, b, a); }
inline Float4 max (Float4 a, Float4 b) noexcept { return select (a < b, b, a); }

/** Lanes truncated toward zero, as (int) does (lanes out of int range are undefined). */
inline Int4 truncate (Float4 v) noexcept { return __builtin_convertvector (v, Int4); }
inline Float4 toFloat (Int4 v) noexcept { return __builtin_convertvector (v, Float4); }

/**
    2^y. Relative error below 1.5e-7 (measured: 9.2e-8, a float rounding and a half) for y in
    [-125.5, 127.5); 0 below, +inf above, NaN for NaN.
*/
inline Float4 exp2 (Float4 y) noexcept
{
    // y = n + f with n the nearest integer and |f| <= 1/2; 2^f by its series to the 7th power.
    const Float4 c = min (max (y, splat (-127.0f)), splat (128.0f));
    const Float4 shifted = c + 0.5f;
    Int4 n = truncate (shifted);
    n = n + (toFloat (n) > shifted); // truncation went up for negative values: floor
    const Float4 f = c - toFloat (n);
    constexpr float l1 = 0.693147181f, l2 = 0.240226507f, l3 = 0.0555041087f, l4 = 0.00961812911f;
    constexpr float l5 = 0.00133335581f, l6 = 0.000154035304f, l7 = 0.0000152527338f;
    const Float4 p = 1.0f + f * (l1 + f * (l2 + f * (l3 + f * (l4 + f * (l5 + f * (l6 + f * l7))))));
    Float4 r = (Float4) ((Int4) p + (n << 23));
    r = select (n <= -126, splat (0.0f), r);
    r = select (n >= 128, splat (__builtin_inff()), r);
    return select (y != y, y, r);
}

/**
    log2 x for positive normal x (what other inputs give is unspecified, but finite). Error below
    1e-7 × max (1, |log2 x|) (measured: 9.1e-8; std::log2 of a float, 6e-8).
*/
inline Float4 log2 (Float4 x) noexcept
{
    // x = 2^e × m with m in [√½, √2); log2 m = (2 / ln 2) · atanh s, s = (m − 1) / (m + 1),
    // |s| <= 0.1716, by its odd series to s^9 (the next term is below 4e-9).
    const Int4 bits = (Int4) x;
    Int4 e = ((bits >> 23) & 0xff) - 127;
    Float4 m = (Float4) ((bits & 0x007fffff) | 0x3f800000);
    const Int4 high = m > 1.41421356f;
    m = select (high, m * 0.5f, m);
    e = e - high;
    const Float4 s = (m - 1.0f) / (m + 1.0f);
    const Float4 s2 = s * s;
    constexpr float c1 = 2.88539008f, c3 = 0.961796694f, c5 = 0.577078016f, c7 = 0.412198583f, c9 = 0.320598898f;
    return toFloat (e) + s * (c1 + s2 * (c3 + s2 * (c5 + s2 * (c7 + s2 * c9))));
}
} // namespace qora::lanes
