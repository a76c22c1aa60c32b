#include "engine/slicer/SliceVoice.h"

#include <algorithm>
#include <cmath>

namespace qora
{
void SliceVoice::trigger (const StartInfo& s) noexcept
{
    source = *s.source; // reference count only: no allocation
    start = s.start;
    end = s.end;

    const auto& p = s.params;
    rate = std::pow (2.0, (double) p.tune / 12.0) * s.rateScale;
    if (p.reverse)
        rate = -rate;
    position = p.reverse ? (double) end - 1.0 : (double) start;
    envelope = 0.0f;
    releasing = false;
    releaseStep = 1.0f / ((float) s.hostRate * s.releaseTime);
    playedSamples = 0.0f;
    gate = p.gate;

    float length = (float) (end - start);
    if (p.decay > 0.001f)
        length = std::min ((float) s.hostRate * p.decay, length);
    lengthSamples = length;
    fadeInSamples = length * std::clamp (p.fadeIn, 0.0f, 0.5f);
    fadeOutSamples = length * std::clamp (p.fadeOut, 0.0f, 0.5f);

    const float g = s.velocity * p.volume;
    const float pan = std::clamp (p.pan, -1.0f, 1.0f);
    gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * g;
    gainRight = std::sqrt (pan * 0.5f + 0.5f) * g;
    active = true;
}

void SliceVoice::stop() noexcept
{
    active = false;
    source.reset(); // never the last reference: the player's pool keeps one
}

float SliceVoice::fadeGain() const noexcept
{
    float f = 1.0f;
    if (fadeInSamples > 1.0f && playedSamples < fadeInSamples)
        f = playedSamples / fadeInSamples;
    if (fadeOutSamples > 1.0f)
    {
        const float remaining = lengthSamples - playedSamples;
        if (remaining < fadeOutSamples)
            f = std::min (remaining / fadeOutSamples, f);
    }
    return f;
}

void SliceVoice::render (juce::AudioBuffer<float>& out, int numSamples) noexcept
{
    if (! active || source == nullptr)
        return;

    const auto& src = *source;
    const int frames = src.getNumSamples();
    const int srcChannels = src.getNumChannels();
    const int outChannels = out.getNumChannels();
    if (frames <= 0 || srcChannels <= 0)
    {
        stop();
        return;
    }
    const bool reversed = rate < 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (releasing)
        {
            envelope -= releaseStep;
            if (envelope <= 0.0f)
            {
                stop();
                return;
            }
        }
        else
        {
            envelope = std::min (envelope + 0.005f, 1.0f);
        }

        const int k = (int) position;
        if (reversed ? (position < (double) start || k >= frames) : (k >= end || k >= frames))
        {
            stop();
            return;
        }

        const float f = fadeGain();
        const int k1 = std::clamp (k + 1, 0, frames - 1);
        const float t = (float) (position - (double) k);
        for (int c = 0; c < outChannels; ++c)
        {
            const float* s = src.getReadPointer (std::min (c, srcChannels - 1));
            const float x = s[k] + (s[k1] - s[k]) * t;
            out.addSample (c, i, x * (c == 0 ? gainLeft : gainRight) * f * envelope);
        }

        playedSamples += 1.0f;
        position += rate;

        if (! releasing)
        {
            releasing = reversed ? position < (double) start + 64.0 : (int) position >= end - 64;
            if (! releasing)
                releasing = lengthSamples > 0.0f && playedSamples >= lengthSamples - 64.0f;
        }
    }
}
} // namespace qora
