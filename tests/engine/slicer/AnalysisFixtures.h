#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace qora::test
{
/** Deterministic white noise in -amplitude .. +amplitude. */
inline juce::AudioBuffer<float> makeNoise (int channels, int frames, float amplitude = 0.5f,
                                           uint32_t seed = 1u)
{
    juce::AudioBuffer<float> b (channels, frames);
    uint32_t state = seed;
    for (int i = 0; i < frames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float v = amplitude * (((float) (state >> 8) / 8388608.0f) - 1.0f);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

/** Silence with a short decaying noise click at every position. */
inline juce::AudioBuffer<float> makeClicks (int channels, int frames, std::initializer_list<int> at)
{
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    for (const int p : at)
    {
        uint32_t state = 777u + (uint32_t) p;
        for (int i = 0; i < 400 && p + i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = ((float) (state >> 8) / 8388608.0f) - 1.0f;
            for (int c = 0; c < channels; ++c)
                b.setSample (c, p + i, 0.9f * noise * std::exp (-(float) i / 60.0f));
        }
    }
    return b;
}

/** Clicks every `spacing` frames from frame 0, `count` of them, with `tail` frames after the last. */
inline juce::AudioBuffer<float> makeClickTrain (int channels, int count, int spacing, int tail)
{
    juce::AudioBuffer<float> b (channels, (count - 1) * spacing + tail);
    b.clear();
    for (int k = 0; k < count; ++k)
    {
        auto one = makeClicks (channels, tail, { 0 });
        for (int c = 0; c < channels; ++c)
            b.addFrom (c, k * spacing, one, c, 0, std::min (tail, b.getNumSamples() - k * spacing));
    }
    return b;
}

/** Sum of steady sines (equal amplitude) at the given frequencies. */
inline juce::AudioBuffer<float> makeChord (int channels, int frames, double sampleRate,
                                           std::initializer_list<double> hz, float amplitude = 0.2f)
{
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    for (int i = 0; i < frames; ++i)
    {
        double v = 0.0;
        for (const double f : hz)
            v += amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, (float) v);
    }
    return b;
}

/** The same content with non-finite samples sprinkled in (NaN, +inf, -inf). */
inline juce::AudioBuffer<float> withNonFinite (juce::AudioBuffer<float> b, int every = 97)
{
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = c; i < b.getNumSamples(); i += every)
            b.setSample (c, i, bad[(size_t) (i / every) % 3]);
    return b;
}
/** One input an analysis must survive without a result: a buffer, its rate and a name. */
struct BadAnalysisInput
{
    juce::AudioBuffer<float> buffer;
    double rate;
    const char* what;
};

/**
    The inputs every analysis is checked against: no buffer, no frames, silence, samples that are
    only NaN and infinity, and `usable` material at a zero, negative, NaN or infinite rate.
    `frames` and `channels` size the silent buffers.
*/
inline std::vector<BadAnalysisInput> badAnalysisInputs (const juce::AudioBuffer<float>& usable, int channels = 1,
                                                       int frames = 44100)
{
    juce::AudioBuffer<float> silent (channels, frames);
    silent.clear();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        { juce::AudioBuffer<float>(), 44100.0, "empty" },
        { juce::AudioBuffer<float> (2, 0), 44100.0, "no frames" },
        { silent, 44100.0, "silence" },
        { withNonFinite (silent, 1), 44100.0, "only NaN and infinity" },
        { usable, 0.0, "zero rate" },
        { usable, -44100.0, "negative rate" },
        { usable, nan, "NaN rate" },
        { usable, inf, "infinite rate" },
    };
}
} // namespace qora::test
