#include "engine/slicer/SliceVoice.h"

#include "engine/shared/FloatLanes.h"
#include "engine/shared/LinearRead.h"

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

/**
    Adds `n` samples of `l` / `r` times the channel gains to `outL` / `outR`, four at a time.
    With `ramped` the gains move by `dl` / `dr` a sample: sample j of the stretch (counted from
    `first`) gets gain + (j + 1) × step, as LinearRamp does.
*/
template <bool ramped>
void addWithGains (float* outL, float* outR, const float* l, const float* r, int n, int first, float gl, float gr,
                   float dl, float dr) noexcept
{
    using lanes::Float4;
    const Float4 baseL = lanes::splat (gl), baseR = lanes::splat (gr), stepL = lanes::splat (dl), stepR = lanes::splat (dr);
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        Float4 gainL = baseL, gainR = baseR;
        if (ramped)
        {
            const Float4 steps = (float) (first + j) + Float4 { 1.0f, 2.0f, 3.0f, 4.0f };
            gainL = baseL + stepL * steps;
            gainR = baseR + stepR * steps;
        }
        lanes::store (outL + j, lanes::load (outL + j) + lanes::load (l + j) * gainL);
        lanes::store (outR + j, lanes::load (outR + j) + lanes::load (r + j) * gainR);
    }
    for (; j < n; ++j)
    {
        const float steps = (float) (first + j + 1);
        outL[j] += l[j] * (ramped ? gl + dl * steps : gl);
        outR[j] += r[j] * (ramped ? gr + dr * steps : gr);
    }
}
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

    // The frames the next block will read, fetched into the cache now: 64 voices read 128 streams
    // of a sample far larger than the cache, more than the processor's own prefetching follows.
    {
        const double ahead = position + rate * (double) numSamples;
        const double further = ahead + rate * (double) numSamples;
        const int lo = (int) std::max (0.0, std::min (ahead, further)), hi = (int) std::min ((double) frames - 1.0, std::max (ahead, further) + 1.0);
        for (int k = lo; k <= hi; k += 16)
            for (int c = 0; c < std::min (srcChannels, 2); ++c)
                __builtin_prefetch (src.getReadPointer (c) + k);
    }

    for (int i = 0; i < numSamples;)
    {
        // Steady stretch: attack done, no fade, no release and no end within reach. The samples
        // come out as the general path below would make them, without its per-sample tests.
        if (! releasing && envelope >= 1.0f)
        {
            int run = std::min (numSamples - i, steadySamples (lastFrame, frames));
            const bool ramped = rampRemaining > 0;
            if (ramped)
                run = std::min (run, rampRemaining);
            if (run > 0 && channels == 2)
            {
                // The usual stereo output (a mono source feeds both channels): the samples read
                // between frames a stretch at a time, then added with their gains.
                constexpr int stretch = 64;
                float readL[stretch], readR[stretch];
                for (int done = 0; done < run; done += stretch)
                {
                    const int m = std::min (stretch, run - done);
                    position = readLinear (from[0], from[1], readL, readR, m, position, rate);
                    if (ramped)
                        addWithGains<true> (dest[0] + i + done, dest[1] + i + done, readL, readR, m, done, gainLeft, gainRight, rampStepLeft, rampStepRight);
                    else
                        addWithGains<false> (dest[0] + i + done, dest[1] + i + done, readL, readR, m, done, gainLeft, gainRight, 0.0f, 0.0f);
                }
                if (ramped)
                {
                    rampRemaining -= run;
                    gainLeft = rampRemaining == 0 ? targetLeft : gainLeft + rampStepLeft * (float) run;
                    gainRight = rampRemaining == 0 ? targetRight : gainRight + rampStepRight * (float) run;
                    gains[0] = gainLeft;
                    gains[1] = gainRight;
                }
                playedSamples += (float) run;
                i += run;
                continue;
            }
            if (run > 0)
            {
                // Any other channel count, a sample at a time.
                double pos = position;
                float g[maxChannels] {}, dg[maxChannels] {};
                for (int c = 0; c < channels; ++c)
                {
                    g[c] = c == 0 ? gainLeft : gainRight;
                    dg[c] = ramped ? (c == 0 ? rampStepLeft : rampStepRight) : 0.0f;
                }
                for (int j = i; j < i + run; ++j)
                {
                    const auto at = readPoint (pos, frames);
                    for (int c = 0; c < channels; ++c)
                    {
                        g[c] += dg[c];
                        dest[c][j] += between (from[c], at) * g[c];
                    }
                    pos += rate;
                }
                if (ramped)
                {
                    rampRemaining -= run;
                    gainLeft = rampRemaining == 0 ? targetLeft : g[0];
                    gainRight = rampRemaining == 0 ? targetRight : g[channels > 1 ? 1 : 0];
                    for (int c = 0; c < channels; ++c)
                        gains[c] = c == 0 ? gainLeft : gainRight;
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

int SliceVoice::steadySamples (int lastFrame, int frames) const noexcept
{
    // Samples that can run before any fade, release or end test could change the result, with
    // every read below the source's last frame (so the frame after it needs no limit); one less
    // than the exact bound, so the general path always handles the sample at the edge.
    if (rate < 0.0 && position >= (double) frames - 1.0)
        return 0; // a reversed start on the last frame: the general path until it moves off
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
