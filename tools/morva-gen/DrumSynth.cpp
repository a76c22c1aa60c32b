/*
 * Synthesizes each factory drum sound sample by sample from sines, square-wave clusters and seeded
 * noise, shaped by exponential envelopes. Each voice follows the same path: make allocates a
 * silent buffer of the requested length at the synth's rate, and the voice fills it. Where it
 * applies filters, they run per channel, and finish then fades the tail and normalizes the peak.
 * Noise comes from fixed or caller-given seeds, so repeated calls at one rate give identical
 * audio.
 */
#include "DrumSynth.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace qora::gen
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Seeded white noise in -1..1. */
    struct Noise
    {
        // The state must start nonzero, because the xorshift steps map a zero state to zero
        // forever.
        uint32_t state;
        float next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Divides the 32-bit range by half of 2^32 - 1, so 0 maps to -1 and 4294967295 maps to
            // 1.
            return (float) ((double) state / 2147483647.5 - 1.0);
        }
    };

    juce::AudioBuffer<float> make (int channels, double seconds, double rate)
    {
        juce::AudioBuffer<float> b (channels, (int) std::lround (seconds * rate));
        b.clear();
        return b;
    }

    void filter (juce::AudioBuffer<float>& b, juce::dsp::IIR::Coefficients<float>::Ptr c)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            // Each channel gets a fresh filter, so the state left by one channel does not bleed
            // into the next; all channels share the coefficients.
            juce::dsp::IIR::Filter<float> f (c);
            float* d = b.getWritePointer (ch);
            for (int i = 0; i < b.getNumSamples(); ++i)
                d[i] = f.processSample (d[i]);
        }
    }

    /** Scales to a peak of `peak` and fades the last 5 ms so the file ends at zero. */
    void finish (juce::AudioBuffer<float>& b, double rate, float peak = 0.9f)
    {
        // The fade is capped at the buffer length. At 44.1 kHz, 0.005 * rate truncates 220.5 to
        // 220 samples.
        const int fade = juce::jmin (b.getNumSamples(), (int) (0.005 * rate));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.applyGainRamp (ch, b.getNumSamples() - fade, fade, 1.0f, 0.0f);
        // The peak is measured after the fade, so the final peak equals the target. A silent
        // buffer is left as is rather than divided by zero.
        const float m = b.getMagnitude (0, b.getNumSamples());
        if (m > 0.0f)
            b.applyGain (peak / m);
    }

    /** Six detuned square waves: the metallic body of hats and cymbals. */
    float metal (double t, double scale)
    {
        static constexpr double freqs[] { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
        float s = 0.0f;
        // The sign of each sine gives a square wave, and six ±1 values divided by six stay within
        // -1..1. scale shifts all six partials together.
        for (const double f : freqs)
            s += std::sin (twoPi * f * scale * t) >= 0.0 ? 1.0f : -1.0f;
        return s / 6.0f;
    }
} // namespace

juce::AudioBuffer<float> DrumSynth::kick() const
{
    auto b = make (1, 0.6, rate);
    float* d = b.getWritePointer (0);
    double phase = 0.0;
    Noise n { 0x1234567u };
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // The pitch glides from 160 Hz at t = 0 toward 46 Hz with a 35 ms time constant.
        const double f = 46.0 + (160.0 - 46.0) * std::exp (-t / 0.035);
        // Accumulating frequency into phase keeps the glide continuous, whereas sin(twoPi * f * t)
        // with a changing f would jump in phase.
        phase += twoPi * f / rate;
        const double body = std::sin (phase) * std::exp (-t / 0.32);
        const double click = n.next() * std::exp (-t / 0.0015) * 0.35;
        d[i] = (float) std::tanh (1.6 * (body + click));
    }
    finish (b, rate);
    return b;
}

juce::AudioBuffer<float> DrumSynth::snare (uint32_t seed) const
{
    auto b = make (1, 0.45, rate);
    auto noise = make (1, 0.45, rate);
    Noise n { seed };
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, n.next());
    // The noise is high-passed on its own, before mixing, so the 185 and 330 Hz tone stays
    // unfiltered.
    filter (noise, juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 1200.0f, 0.7f));

    float* d = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double tone = (std::sin (twoPi * 185.0 * t) * 0.7 + std::sin (twoPi * 330.0 * t) * 0.35) * std::exp (-t / 0.07);
        const double rattle = noise.getSample (0, i) * std::exp (-t / 0.13) * 0.9;
        d[i] = (float) (tone + rattle);
    }
    finish (b, rate);
    return b;
}

juce::AudioBuffer<float> DrumSynth::hat (double decaySeconds, double lengthSeconds, uint32_t seed) const
{
    auto b = make (1, lengthSeconds, rate);
    Noise n { seed };
    float* d = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // decaySeconds sets the envelope and lengthSeconds sets the buffer. A closed hat (0.028 s
        // in a 0.18 s buffer) has therefore died away long before the buffer ends.
        d[i] = (float) ((metal (t, 1.0) * 0.6 + n.next() * 0.5) * std::exp (-t / decaySeconds));
    }
    filter (b, juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 7000.0f, 0.7f));
    filter (b, juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 10000.0f, 1.0f, 1.6f));
    finish (b, rate, 0.7f);
    return b;
}

juce::AudioBuffer<float> DrumSynth::clap() const
{
    auto b = make (1, 0.4, rate);
    Noise n { 0xC1A9u };
    float* d = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        double env = 0.0;
        for (int burst = 0; burst < 3; ++burst) // three quick hands, then the room
        {
            // Bursts start 11 ms apart, and the envelope takes their maximum. At t = 0.011, burst
            // 0 gives exp(-0.011/0.0045) ≈ 0.087 and burst 1 gives 1, so env is 1.
            const double tb = t - burst * 0.011;
            if (tb >= 0.0)
                env = std::max (env, std::exp (-tb / 0.0045));
        }
        // The room tail begins at 22 ms, when the third burst starts, at a level of 0.8 and with a
        // 110 ms time constant.
        if (t >= 0.022)
            env = std::max (env, 0.8 * std::exp (-(t - 0.022) / 0.11));
        d[i] = (float) (n.next() * env);
    }
    filter (b, juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, 1250.0f, 1.2f));
    finish (b, rate);
    return b;
}

juce::AudioBuffer<float> DrumSynth::tom (double pitchHz) const
{
    auto b = make (1, 0.7, rate);
    // The cast applies to pitchHz before the multiply, so the seed comes from the integer pitch:
    // 190 Hz gives 190 * 7919 + 1 = 1504611.
    Noise n { (uint32_t) pitchHz * 7919u + 1u };
    float* d = b.getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // The pitch starts at 1.6 times pitchHz and falls to pitchHz with a 45 ms time constant,
        // so the 190 Hz tom starts near 304 Hz.
        const double f = pitchHz * (1.0 + 0.6 * std::exp (-t / 0.045));
        phase += twoPi * f / rate;
        const double body = std::sin (phase) * std::exp (-t / 0.26);
        const double skin = n.next() * std::exp (-t / 0.01) * 0.2;
        d[i] = (float) std::tanh (1.3 * (body + skin));
    }
    finish (b, rate);
    return b;
}

juce::AudioBuffer<float> DrumSynth::rim() const
{
    auto b = make (1, 0.12, rate);
    Noise n { 0x51Au };
    float* d = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double ring = (std::sin (twoPi * 1720.0 * t) + 0.6 * std::sin (twoPi * 820.0 * t)) * std::exp (-t / 0.011);
        const double click = n.next() * std::exp (-t / 0.0008);
        d[i] = (float) (ring * 0.7 + click * 0.5);
    }
    filter (b, juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 400.0f, 0.7f));
    finish (b, rate);
    return b;
}

juce::AudioBuffer<float> DrumSynth::crash() const
{
    auto b = make (2, 2.4, rate);
    Noise nl { 0xC7A5u }, nr { 0x5A7Cu };
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double env = std::exp (-t / 0.75) * (1.0 - std::exp (-t / 0.002));
        // Separate noise seeds and metal scales of 1.37 and 1.41 make the two channels differ.
        b.setSample (0, i, (float) ((metal (t, 1.37) * 0.45 + nl.next() * 0.6) * env));
        b.setSample (1, i, (float) ((metal (t, 1.41) * 0.45 + nr.next() * 0.6) * env));
    }
    filter (b, juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 3500.0f, 0.7f));
    filter (b, juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 15000.0f, 0.7f));
    finish (b, rate, 0.75f);
    return b;
}

std::vector<SynthSound> DrumSynth::factorySet() const
{
    std::vector<SynthSound> set;
    // The second field is the pad number. Both snares share pad 1, so their order here decides
    // which one becomes the pad's first sample and which one its variation when the kit is built.
    set.push_back ({ "MORVA Kick", 0, kick() });
    set.push_back ({ "MORVA Snare", 1, snare (0x5EA7u) });
    set.push_back ({ "MORVA Snare 2", 1, snare (0xBEEFu) });
    set.push_back ({ "MORVA Closed Hat", 2, hat (0.028, 0.18, 0x4A7u) });
    set.push_back ({ "MORVA Open Hat", 3, hat (0.30, 0.9, 0x0FE4u) });
    set.push_back ({ "MORVA Crash", 4, crash() });
    set.push_back ({ "MORVA Hi Tom", 6, tom (190.0) });
    set.push_back ({ "MORVA Low Tom", 7, tom (118.0) });
    set.push_back ({ "MORVA Rim", 9, rim() });
    set.push_back ({ "MORVA Clap", 10, clap() });
    return set;
}
} // namespace qora::gen
