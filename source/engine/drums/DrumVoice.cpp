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

    const int first = from > startOffset ? from : startOffset;
    if (first >= to)
        return { first, 0 };
    startOffset = 0;

    for (int i = first; i < to;)
    {
        // A steady stretch: every position before the last frame but one and no end crossed,
        // so no read needs its frame limited and no step needs the end test (one sample short of
        // the exact bound, so the edge is always taken one sample at a time below).
        const double steps = std::floor (((double) end - 1.0 - position) / speed) - 1.0;
        const int run = steps < 1.0 ? 0 : (int) std::min ((double) (to - i), steps);
        if (run > 0)
        {
            position = readLinear (srcL, srcR, left + (i - from), right + (i - from), run, position, speed);
            float* env = envelopes + (i - from);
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

        const int k = juce::jlimit (0, len - 1, (int) position);
        const int k2 = juce::jlimit (0, len - 1, k + 1);
        const float frac = (float) (position - (double) k);
        left[i - from] = srcL[k] + (srcL[k2] - srcL[k]) * frac;
        right[i - from] = srcR[k] + (srcR[k2] - srcR[k]) * frac;
        envelopes[i - from] = envelope;

        position += speed;
        envelope *= decayFactor;
        ++i;
        if (position >= (double) end)
        {
            if (looping && end > start)
                position = (double) start + std::fmod (position - (double) start, (double) (end - start));
            else
            {
                stop();
                return { first, i - first };
            }
        }
        if (envelope < 0.00001f)
        {
            stop();
            return { first, i - first };
        }
    }
    return { first, to - first };
}
} // namespace qora
