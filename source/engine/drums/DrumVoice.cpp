/*
 * Plays one drum hit from a shared sample buffer. It reads at a fractional position that moves by
 * `speed` for each output sample, interpolates linearly between neighbouring frames, and
 * multiplies an envelope by decayFactor at each step. `read` writes the unmixed samples and their
 * envelopes; long stretches go through readLinear and the edges go through `step`. `render` mixes
 * one sample at a time through `step`, applying the filter and the gains. Both end the voice when
 * the end is passed without looping or when the envelope falls below 0.00001.
 */
#include "DrumVoice.h"

#include "engine/shared/LinearRead.h"

#include <cmath>

namespace qora
{
DrumVoice::Span DrumVoice::read (float* left, float* right, float* envelopes, int from, int to) noexcept
{
    if (sample == nullptr || sample->getNumSamples() <= 0 || sample->getNumChannels() <= 0)
    {
        stop();
        return {};
    }

    const int len = sample->getNumSamples();
    const float* srcL = sample->getReadPointer (0);
    const float* srcR = sample->getNumChannels() > 1 ? sample->getReadPointer (1) : srcL;

    // `first` is the later of `from` and startOffset. The offset is cleared only once the voice
    // produces samples, so it survives calls whose chunk ends before it.
    const int first = from > startOffset ? from : startOffset;
    if (first >= to)
        return { first, 0 };
    startOffset = 0;

    for (int i = first; i < to;)
    {
        // A steady stretch: every position before the last frame but one and no end crossed,
        // so no read needs its frame limited and no step needs the end test (one sample short of
        // the exact bound, so the edge is always taken one sample at a time below).
        const double steps = to - i < shortestStretch ? 0.0 : std::floor (((double) end - 1.0 - position) / speed) - 1.0;
        const int run = steps < 1.0 ? 0 : (int) std::min ((double) (to - i), steps);
        if (run > 0)
        {
            position = readLinear (srcL, srcR, left + (i - from), right + (i - from), run, position, speed);
            float* env = envelopes + (i - from);
            // Each envelope is stored before it decays, the same order `step` uses. A level below
            // 0.00001 ends the voice, and the returned span still counts that sample.
            for (int j = 0; j < run; ++j)
            {
                env[j] = envelope;
                envelope *= decayFactor;
                if (envelope < 0.00001f)
                {
                    stop();
                    return { first, i + j + 1 - first };
                }
            }
            i += run;
            continue;
        }

        envelopes[i - from] = envelope;
        const bool sounding = step (srcL, srcR, len, left[i - from], right[i - from]);
        ++i;
        if (! sounding)
            return { first, i - first };
    }
    return { first, to - first };
}

bool DrumVoice::step (const float* srcL, const float* srcR, int len, float& l, float& r) noexcept
{
    // Both indices are clamped into the buffer, so a position on the last frame interpolates with
    // itself instead of reading past the end.
    const int k = juce::jlimit (0, len - 1, (int) position);
    const int k2 = juce::jlimit (0, len - 1, k + 1);
    const float frac = (float) (position - (double) k);
    l = srcL[k] + (srcL[k2] - srcL[k]) * frac;
    r = srcR[k] + (srcR[k2] - srcR[k]) * frac;

    position += speed;
    envelope *= decayFactor;
    // Passing `end` wraps a looping voice back into [start, end): start 10, end 20 and position
    // 21.5 give 10 + fmod(11.5, 10) = 11.5. Without a loop, or with an empty one, the voice stops.
    if (position >= (double) end)
    {
        if (looping && end > start)
            position = (double) start + std::fmod (position - (double) start, (double) (end - start));
        else
        {
            stop();
            return false;
        }
    }
    if (envelope < 0.00001f)
    {
        stop();
        return false;
    }
    return true;
}

void DrumVoice::render (float* left, float* right, int from, int to) noexcept
{
    if (sample == nullptr || sample->getNumSamples() <= 0 || sample->getNumChannels() <= 0)
    {
        stop();
        return;
    }
    const int len = sample->getNumSamples();
    const float* srcL = sample->getReadPointer (0);
    const float* srcR = sample->getNumChannels() > 1 ? sample->getReadPointer (1) : srcL;

    int i = from > startOffset ? from : startOffset;
    if (i >= to)
        return;
    startOffset = 0;
    for (; i < to; ++i)
    {
        // The envelope is taken before `step` decays it, so each sample gets the same level that
        // `read` stores for it.
        const float env = envelope;
        float l, r;
        const bool sounding = step (srcL, srcR, len, l, r);
        if (filterOn)
        {
            l = filterLeft.process (filter, l);
            r = filterRight.process (filter, r);
        }
        left[i] += l * gainLeft * env;
        right[i] += r * gainRight * env;
        // The sample that ended the voice has already been mixed in above.
        if (! sounding)
            return;
    }
}
} // namespace qora
