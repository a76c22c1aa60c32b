#pragma once

namespace qora
{
/**
    Reads `n` samples of a stereo source (`left`, `right`; the same pointer twice for a mono
    source) at positions position + j × rate, j = 0 … n − 1, each between its two frames as
    s[k] + (s[k + 1] − s[k]) × t with k = (int) p and t = (float) (p − k), into `outL` / `outR`.
    The caller keeps every read inside the source: each p at least 0 and (int) p + 1 below the
    source's frame count.

    Four samples at a time with SSE2 (the x86-64 baseline): positions, frames and fractions side
    by side, each frame pair loaded as two floats at once. Each sample is the scalar expression
    above; positions step four at a time instead of one (the same to about 1e-16). Returns
    position + n × rate.
    Any thread; no allocation.
*/
double readLinear (const float* left, const float* right, float* outL, float* outR, int n, double position,
                   double rate) noexcept;
} // namespace qora
