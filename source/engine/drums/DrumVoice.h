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

    /** The samples of the chunk a `read` gave: [first, first + count). */
    struct Span
    {
        int first = 0;
        int count = 0;
    };

    /**
        Reads this voice over samples [from, to) of the current chunk, beginning no earlier than
        `startOffset`: its sample between frames (before the filter, the gain and the envelope)
        into `left` / `right` and its envelope into `envelope`, all three indexed from `from`.
        Ends the voice when it finishes; what the returned span does not cover is left alone.
        Once the voice has begun, `startOffset` is 0; a voice whose offset lies past `to` waits
        for a later call (an empty span).

        Stretches where no end, loop point or last frame is within reach are read four samples at
        a time (readLinear); the samples at the edges one at a time, as they always were.
    */
    Span read (float* left, float* right, float* envelope, int from, int to) noexcept;

    /** Pieces shorter than this cost more to set up as stretches than they save. */
    static constexpr int shortestStretch = 8;

    /**
        Adds this voice into `left` / `right` (indexed from the chunk's start) over [from, to),
        one sample at a time with its filter, gain and envelope: for pieces shorter than
        shortestStretch (a block cut at many notes), the same sound as `read` followed by the
        filter and the mix.
    */
    void render (float* left, float* right, int from, int to) noexcept;

    /**
        One sample between frames at the current position into `l` / `r`, then the position and
        the envelope one step on (around the loop when looping). False when the voice has ended
        with this sample.
    */
    bool step (const float* srcL, const float* srcR, int len, float& l, float& r) noexcept;

    /** Ends the voice. Dropping the sample reference never frees (the pad or the pool holds it). */
    void stop() noexcept
    {
        active = false;
        sample.reset();
    }
};
} // namespace qora
