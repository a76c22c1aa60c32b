#pragma once

#include <benchmark/benchmark.h>

namespace qora::bench
{
/** Adds "rtf": audio seconds processed per CPU second (samplesPerIteration at sampleRate). */
inline void reportRealTimeFactor (benchmark::State& state, int samplesPerIteration, double sampleRate)
{
    state.counters["rtf"] = benchmark::Counter (
        (double) samplesPerIteration / sampleRate * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace qora::bench
