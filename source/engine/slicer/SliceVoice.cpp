#include "engine/slicer/SliceVoice.h"

#include <algorithm>
#include <cmath>

namespace qora
{
namespace
{
/** Where a read position falls: frame k, the next one (the last frame at the end) and the
    fraction of the way to it. */
struct ReadPoint
{
    int k, k1;
    float t;
};

inline ReadPoint readPoint (double pos, int frames) noexcept
{
    const int k = (int) pos;
    return { k, std::min (k + 1, frames - 1), (float) (pos - (double) k) };
}

/** The sample of `s` at `p`, read linearly between its two frames. */
inline float between (const float* s, ReadPoint p) noexcept { return s[p.k] + (s[p.k1] - s[p.k]) * p.t; }
} // namespace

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

    velocity = s.velocity;
    volume = p.volume;
    pan = std::clamp (p.pan, -1.0f, 1.0f);
    const float g = velocity * volume;
    gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * g;
    gainRight = std::sqrt (pan * 0.5f + 0.5f) * g;
    rampRemaining = 0;
    active = true;
}

void SliceVoice::setLevel (float newVolume, float newPan, float left, float right, int rampSamples) noexcept
{
    newPan = std::clamp (newPan, -1.0f, 1.0f);
    if (! active || (newVolume == volume && newPan == pan))
        return;
    volume = newVolume;
    pan = newPan;
    targetLeft = left * velocity;
    targetRight = right * velocity;
    if (rampSamples <= 1)
    {
        gainLeft = targetLeft;
        gainRight = targetRight;
        rampRemaining = 0;
        return;
    }
    rampRemaining = rampSamples;
    rampStepLeft = (targetLeft - gainLeft) / (float) rampSamples;
    rampStepRight = (targetRight - gainRight) / (float) rampSamples;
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
        // Past its length (a slice played slower than its frames, still releasing) the fade
        // stays silent; below zero it would turn the sound over and swell again.
        const float remaining = std::max (0.0f, lengthSamples - playedSamples);
        if (remaining < fadeOutSamples)
            f = std::min (remaining / fadeOutSamples, f);
    }
    return f;
}

void SliceVoice::render (juce::AudioBuffer<float>& out, int startSample, int numSamples) noexcept
{
    if (! active || source == nullptr || startSample < 0 || numSamples <= 0
        || startSample + numSamples > out.getNumSamples())
        return;

    const auto& src = *source;
    const int frames = src.getNumSamples();
    const int srcChannels = src.getNumChannels();
    const int outChannels = out.getNumChannels();
    if (frames <= 0 || srcChannels <= 0 || outChannels <= 0)
    {
        stop();
        return;
    }
    const bool reversed = rate < 0.0;

    // Output channel 0 takes the left gain, every other channel the right; a mono source feeds all.
    constexpr int maxChannels = 8;
    const int channels = std::min (outChannels, maxChannels);
    float* dest[maxChannels] {};
    const float* from[maxChannels] {};
    float gains[maxChannels] {};
    for (int c = 0; c < channels; ++c)
    {
        dest[c] = out.getWritePointer (c) + startSample;
        from[c] = src.getReadPointer (std::min (c, srcChannels - 1));
        gains[c] = c == 0 ? gainLeft : gainRight;
    }

    const int lastFrame = std::min (end, frames); // forward reads stay below this

    for (int i = 0; i < numSamples;)
    {
        // Steady stretch: attack done, no fade, no release and no end within reach. The samples
        // come out exactly as the general path below would make them, without its per-sample
        // tests.
        if (! releasing && envelope >= 1.0f)
        {
            int run = std::min (numSamples - i, steadySamples (lastFrame));
            if (run > 0 && rampRemaining > 0)
            {
                // The same steady stretch while volume or pan move: the gains step per sample
                // (locals, so the stores into the output cannot make the compiler reload them).
                run = std::min (run, rampRemaining);
                double pos = position;
                const double step = rate;
                float g[maxChannels] {}, dg[maxChannels] {};
                for (int c = 0; c < channels; ++c)
                {
                    g[c] = c == 0 ? gainLeft : gainRight;
                    dg[c] = c == 0 ? rampStepLeft : rampStepRight;
                }
                if (channels == 2)
                {
                    // The usual stereo output, with both gains in registers.
                    float gl = g[0], gr = g[1];
                    const float dl = dg[0], dr = dg[1];
                    const float *sl = from[0], *sr = from[1];
                    float *outL = dest[0], *outR = dest[1];
                    for (int j = i; j < i + run; ++j)
                    {
                        const auto at = readPoint (pos, frames);
                        gl += dl;
                        gr += dr;
                        outL[j] += between (sl, at) * gl;
                        outR[j] += between (sr, at) * gr;
                        pos += step;
                    }
                    g[0] = gl;
                    g[1] = gr;
                }
                else
                {
                    for (int j = i; j < i + run; ++j)
                    {
                        const auto at = readPoint (pos, frames);
                        for (int c = 0; c < channels; ++c)
                        {
                            const float* s = from[c];
                            g[c] += dg[c];
                            dest[c][j] += between (s, at) * g[c];
                        }
                        pos += step;
                    }
                }
                rampRemaining -= run;
                gainLeft = rampRemaining == 0 ? targetLeft : g[0];
                gainRight = rampRemaining == 0 ? targetRight : g[channels > 1 ? 1 : 0];
                for (int c = 0; c < channels; ++c)
                    gains[c] = c == 0 ? gainLeft : gainRight;
                position = pos;
                playedSamples += (float) run;
                i += run;
                continue;
            }
            if (run > 0)
            {
                double pos = position;
                for (int j = i; j < i + run; ++j)
                {
                    const auto at = readPoint (pos, frames);
                    for (int c = 0; c < channels; ++c)
                    {
                        const float* s = from[c];
                        const float x = between (s, at);
                        dest[c][j] += x * gains[c] * 1.0f;
                    }
                    pos += rate;
                }
                position = pos;
                playedSamples += (float) run;
                i += run;
                continue;
            }
        }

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

        if (rampRemaining > 0)
        {
            gainLeft += rampStepLeft;
            gainRight += rampStepRight;
            if (--rampRemaining == 0)
            {
                gainLeft = targetLeft;
                gainRight = targetRight;
            }
            for (int c = 0; c < channels; ++c)
                gains[c] = c == 0 ? gainLeft : gainRight;
        }

        const float g = fadeGain() * envelope;
        const auto at = readPoint (position, frames);
        for (int c = 0; c < channels; ++c)
        {
            const float* s = from[c];
            const float x = between (s, at);
            dest[c][i] += x * gains[c] * g;
        }

        playedSamples += 1.0f;
        position += rate;

        if (! releasing)
        {
            releasing = reversed ? position < (double) start + 64.0 : (int) position >= end - 64;
            if (! releasing)
                releasing = lengthSamples > 0.0f && playedSamples >= lengthSamples - 64.0f;
        }
        ++i;
    }
}

int SliceVoice::steadySamples (int lastFrame) const noexcept
{
    // Samples that can run before any fade, release or end test could change the result; one
    // less than the exact bound, so the general path always handles the sample at the edge.
    double bound;
    if (rate > 0.0)
        bound = ((double) std::min (lastFrame, end - 64) - position) / rate;
    else if (rate < 0.0)
        bound = (position - ((double) start + 64.0)) / -rate;
    else
        return 0;

    double played = (double) (lengthSamples - 64.0f - playedSamples);
    if (lengthSamples > 0.0f)
        bound = std::min (bound, played);
    if (fadeInSamples > 1.0f)
    {
        if (playedSamples < fadeInSamples)
            return 0;
    }
    if (fadeOutSamples > 1.0f)
        bound = std::min (bound, (double) (lengthSamples - fadeOutSamples - playedSamples));

    const double steps = std::floor (bound) - 1.0;
    if (steps < 1.0)
        return 0;
    return steps > 1.0e9 ? 1000000000 : (int) steps;
}
} // namespace qora
