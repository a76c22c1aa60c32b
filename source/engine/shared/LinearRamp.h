#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace qora
{
/**
    A gain that moves in a straight line to a new target over a fixed number of samples, then
    holds it; applying it to a block costs one multiply-add per sample while it moves and a
    vector multiply once it holds. Audio thread only; no allocation.
*/
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;

    /** Sets the value at once, ending any movement. */
    void jump (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    /** Starts a movement from where it is to `value` over `samples` samples (a same target changes nothing). */
    void moveTo (float value, int samples) noexcept
    {
        if (value == target)
            return;
        target = value;
        if (samples <= 1)
        {
            jump (value);
            return;
        }
        remaining = samples;
        step = (target - current) / (float) samples;
    }

    bool moving() const noexcept { return remaining > 0; }

    /** Multiplies `data[0..n)` by the gain, moving it on by n samples. */
    void apply (float* data, int n) noexcept
    {
        int i = 0;
        if (remaining > 0)
        {
            const int k = std::min (n, remaining);
            // Each gain from the start value rather than by running addition: the loop vectorises.
            const float from = current, inc = step;
            for (; i < k; ++i)
                data[i] *= from + inc * (float) (i + 1);
            finish (k, from + inc * (float) k);
        }
        if (i < n)
            juce::FloatVectorOperations::multiply (data + i, current, n - i);
    }

    /** Moves the gain on by n samples without applying it; returns the value it reached. */
    float skip (int n) noexcept
    {
        if (remaining > 0)
        {
            const int k = std::min (n, remaining);
            finish (k, current + step * (float) k);
        }
        return current;
    }

    /**
        dest[i] += source[i] × a gain moving in a straight line from `from` (at the first sample)
        toward `to` (reached after the last): a ramped mix that vectorises.
    */
    static void addWithRamp (float* dest, const float* source, int n, float from, float to) noexcept
    {
        if (from == to)
        {
            juce::FloatVectorOperations::addWithMultiply (dest, source, from, n);
            return;
        }
        const float inc = (to - from) / (float) n;
        for (int i = 0; i < n; ++i)
            dest[i] += source[i] * (from + inc * (float) i);
    }

private:
    void finish (int taken, float reached) noexcept
    {
        remaining -= taken;
        current = remaining == 0 ? target : reached;
    }
};
} // namespace qora
