#pragma once

#include "engine/slicer/SliceRenderer.h"
#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace qora::bench
{
/** Adds "rtf": audio seconds processed per CPU second (samplesPerIteration at sampleRate). */
inline void reportRealTimeFactor (benchmark::State& state, int samplesPerIteration, double sampleRate)
{
    state.counters["rtf"] = benchmark::Counter (
        (double) samplesPerIteration / sampleRate * (double) state.iterations(), benchmark::Counter::kIsRate);
}

/**
    What a host playing automation for every parameter does before a block: each value (the
    switches excepted, which would silence pads) moves by a small step around its default, the
    other way on every other block, through the parameter as the host's audio thread calls it.
    Small steps, as an automation curve makes them from block to block: every value changes and
    every level ramps, while the sound (and so the effects' work) stays that of the still run.
*/
inline void moveEveryParameter (QoraPlugin& plugin, int block)
{
    const float offset = (block & 1) != 0 ? 0.002f : -0.002f;
    for (auto* p : plugin.hostParameters.all())
        if (! p->isBoolean())
            p->setValue (juce::jlimit (0.0f, 1.0f, p->getDefaultValue() + offset));
}

/** A 4-second stereo tone at 48 kHz, written once; pads loop it so every voice sounds for the whole run. */
inline juce::File loopingToneFile()
{
    static const juce::File file = []
    {
        constexpr double rate = 48000.0;
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morva-drums-bench.wav");
        juce::AudioBuffer<float> b (2, (int) (4 * rate));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float t = (float) i / (float) rate;
            b.setSample (0, i, 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 110.0f * t));
            b.setSample (1, i, 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 165.0f * t));
        }
        writeWav (f, b, rate, 24);
        return f;
    }();
    return file;
}

/** `seconds` of a drum-like stereo loop: noise bursts every quarter note (120 BPM) over a low sine. */
inline juce::AudioBuffer<float> makeDrumLoop (double rate, int seconds)
{
    const int frames = (int) rate * seconds;
    juce::AudioBuffer<float> b (2, frames);
    juce::Random random (42);
    const int beat = (int) (rate * 0.5);
    for (int i = 0; i < frames; ++i)
    {
        const int sinceHit = i % beat;
        const float hit = (random.nextFloat() * 2.0f - 1.0f) * 0.6f * std::exp (-(float) sinceHit / 800.0f);
        const float bass = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate);
        b.setSample (0, i, hit + bass);
        b.setSample (1, i, 0.8f * hit + bass);
    }
    return b;
}

/** 60 s of makeDrumLoop, written once into the temporary folder. */
inline juce::File drumLoopFile (double rate)
{
    const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("morva-bench-loop-" + juce::String ((int) rate) + ".wav");
    if (! f.existsAsFile())
    {
        const auto loop = makeDrumLoop (rate, 60);
        writeWav (f, loop, rate, 32);
    }
    return f;
}
} // namespace qora::bench
