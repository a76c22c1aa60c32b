/*
 * Builds a fixed drum groove as a list of timed hits and mixes it into a stereo buffer from sounds
 * a DrumSynth makes. hits lays out the pattern in sixteenth-note steps. render turns each step
 * into a sample offset at the synth's rate and the given tempo, and place adds one sound there
 * with a pan law. The finished mix is then scaled to a peak of 0.89.
 */
#include "DemoLoop.h"

#include <cmath>

namespace qora::gen
{
namespace
{
    void place (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& sound, int at, float gain, float pan)
    {
        // Constant-power pan: pan -1..1 maps theta to 0..pi/2, and the sqrt(2) factor makes the
        // centre unity. For example, pan 0 gives theta pi/4 and cos = sin = 0.707, which times
        // 1.414 is 1 on both channels.
        const float theta = (pan + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        const float gains[2] { std::cos (theta) * gain * 1.41421356f, std::sin (theta) * gain * 1.41421356f };
        // Truncates the sound at the buffer's end; a start at or past the end gives n <= 0, and
        // nothing is added.
        const int n = juce::jmin (sound.getNumSamples(), out.getNumSamples() - at);
        for (int ch = 0; ch < 2 && n > 0; ++ch)
            out.addFrom (ch, at, sound, juce::jmin (ch, sound.getNumChannels() - 1), 0, n, gains[ch]);
    }
} // namespace

std::vector<DemoLoop::Hit> DemoLoop::hits (int bars)
{
    std::vector<Hit> out;
    for (int bar = 0; bar < bars; ++bar)
    {
        const int b = bar * 16;
        for (const int s : { 0, 7, 10 })
            out.push_back ({ b + s, Sound::kick, 0.9f, 0.0f });
        out.push_back ({ b + 4, Sound::snare, 0.7f, 0.05f });
        out.push_back ({ b + 12, Sound::snare, 0.7f, 0.05f });
        out.push_back ({ b + 15, Sound::ghostSnare, 0.2f, 0.05f });
        for (int s = 0; s < 16; s += 2)
            if (s != 14)
                out.push_back ({ b + s, Sound::closedHat, s % 4 == 0 ? 0.35f : 0.25f, 0.3f });
        out.push_back ({ b + 14, Sound::openHat, 0.3f, 0.3f });
    }

    // The last bar ends in a fill; with more than one bar the loop starts on a crash.
    const int last = (bars - 1) * 16;
    // With two bars, last is 16, so the fill lands on steps 28, 29 and 30 of 32.
    out.push_back ({ last + 12, Sound::clap, 0.45f, -0.1f });
    out.push_back ({ last + 13, Sound::highTom, 0.5f, -0.3f });
    out.push_back ({ last + 14, Sound::lowTom, 0.55f, 0.3f });
    if (bars > 1)
        out.push_back ({ 0, Sound::crash, 0.25f, -0.2f });
    return out;
}

juce::AudioBuffer<float> DemoLoop::render (const DrumSynth& synth, double bpm, int bars)
{
    const double rate = synth.getSampleRate();
    const double stepSeconds = 60.0 / bpm / 4.0; // sixteenth notes
    juce::AudioBuffer<float> out (2, (int) std::lround (bars * 16 * stepSeconds * rate));
    out.clear();

    // The order must match the Sound enum, because each hit indexes this array by its sound.
    const juce::AudioBuffer<float> sounds[] {
        synth.kick(),      synth.snare (0x5EA7u), synth.snare (0xBEEFu), synth.hat (0.028, 0.18, 0x4A7u),
        synth.hat (0.30, 0.9, 0x0FE4u), synth.clap(), synth.tom (190.0), synth.tom (118.0), synth.crash(),
    };
    for (const auto& h : hits (bars))
        place (out, sounds[(size_t) h.sound], (int) std::lround (h.step * stepSeconds * rate), h.gain, h.pan);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (0.89f / peak);
    return out;
}
} // namespace qora::gen
