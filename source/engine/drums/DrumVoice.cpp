#include "DrumVoice.h"

#include <cmath>

namespace qora
{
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
        const int k = juce::jlimit (0, len - 1, (int) position);
        const int k2 = juce::jlimit (0, len - 1, k + 1);
        const float frac = (float) (position - (double) k);
        float l = srcL[k] + (srcL[k2] - srcL[k]) * frac;
        float r = srcR[k] + (srcR[k2] - srcR[k]) * frac;
        if (filterOn)
        {
            l = filterLeft.process (filter, l);
            r = filterRight.process (filter, r);
        }
        left[i] += l * gainLeft * envelope;
        right[i] += r * gainRight * envelope;

        position += speed;
        envelope *= decayFactor;
        if (position >= (double) end)
        {
            if (looping && end > start)
                position = (double) start + std::fmod (position - (double) start, (double) (end - start));
            else
            {
                stop();
                return;
            }
        }
        if (envelope < 0.00001f)
        {
            stop();
            return;
        }
    }
}
} // namespace qora
