#pragma once

#include <cstdint>

namespace qora
{
/** A consistent snapshot of the audio clock, as published once per audio block. */
struct ClockPosition
{
    double bpm = 120.0;
    double sampleRate = 44100.0;
    int64_t samplePosition = 0;
    double ppqPosition = 0.0;
    double barStartPpq = 0.0;
    int bar = 1;
    int beat = 1;
    double beatFraction = 0.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = false;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
};
} // namespace qora
