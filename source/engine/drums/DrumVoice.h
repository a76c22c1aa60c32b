#pragma once

#include "Biquad.h"
#include "DrumPad.h"

namespace qora
{
/**
    One sounding hit: a shared reference to the variation it plays (so replacing the pad's
    sample never frees what it reads), a varispeed read position, gains, a forced decay and an
    optional velocity low-pass fixed for its life. Audio thread only.
*/
struct DrumVoice
{
    SharedSample sample;
    int pad = -1;
    double position = 0.0;
    double speed = 1.0;
    int start = 0, end = 0; // end exclusive
    float gainLeft = 1.0f, gainRight = 1.0f;
    float envelope = 1.0f;
    float decayFactor = 0.0f;
    int startOffset = 0;
    bool active = false;
    bool looping = false;
    int age = 0;
    BiquadCoefficients filter;
    BiquadState filterLeft, filterRight;
    bool filterOn = false;

    /**
        Adds this voice into left/right over samples [from, to) of the current chunk, beginning
        no earlier than `startOffset`; ends the voice when it finishes. Once the voice has begun,
        `startOffset` is 0; a voice whose offset lies past `to` waits for a later call.
    */
    void render (float* left, float* right, int from, int to) noexcept;
    /** The whole chunk of `numSamples`. */
    void render (float* left, float* right, int numSamples) noexcept
    {
        render (left, right, 0, numSamples);
        startOffset = 0;
    }

    /** Ends the voice. Dropping the sample reference never frees (the pad or the pool holds it). */
    void stop() noexcept
    {
        active = false;
        sample.reset();
    }
};
} // namespace qora
