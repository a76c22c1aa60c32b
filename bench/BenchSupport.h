#pragma once

#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>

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
} // namespace qora::bench
