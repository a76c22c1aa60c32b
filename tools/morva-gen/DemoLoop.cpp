#include "DemoLoop.h"

#include <cmath>

namespace qora::gen
{
namespace
{
    void place (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& sound, int at, float gain, float pan)
    {
        const float theta = (pan + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        const float gains[2] { std::cos (theta) * gain * 1.41421356f, std::sin (theta) * gain * 1.41421356f };
        const int n = juce::jmin (sound.getNumSamples(), out.getNumSamples() - at);
        for (int ch = 0; ch < 2 && n > 0; ++ch)
            out.addFrom (ch, at, sound, juce::jmin (ch, sound.getNumChannels() - 1), 0, n, gains[ch]);
    }
} // namespace

juce::AudioBuffer<float> DemoLoop::render (const DrumSynth& synth, double bpm, int bars)
{
    const double rate = synth.getSampleRate();
    const double stepSeconds = 60.0 / bpm / 4.0; // sixteenth notes
    const int steps = bars * 16;
    juce::AudioBuffer<float> out (2, (int) std::lround (steps * stepSeconds * rate));
    out.clear();

    const auto kick = synth.kick();
    const auto snare = synth.snare (0x5EA7u);
    const auto ghost = synth.snare (0xBEEFu);
    const auto closedHat = synth.hat (0.028, 0.18, 0x4A7u);
    const auto openHat = synth.hat (0.30, 0.9, 0x0FE4u);
    const auto clap = synth.clap();
    const auto hiTom = synth.tom (190.0);
    const auto lowTom = synth.tom (118.0);
    const auto crash = synth.crash();

    auto at = [&] (int step) { return (int) std::lround (step * stepSeconds * rate); };

    for (int bar = 0; bar < bars; ++bar)
    {
        const int b = bar * 16;
        for (const int s : { 0, 7, 10 })
            place (out, kick, at (b + s), 0.9f, 0.0f);
        place (out, snare, at (b + 4), 0.7f, 0.05f);
        place (out, snare, at (b + 12), 0.7f, 0.05f);
        place (out, ghost, at (b + 15), 0.2f, 0.05f);
        for (int s = 0; s < 16; s += 2)
            if (s != 14)
                place (out, closedHat, at (b + s), s % 4 == 0 ? 0.35f : 0.25f, 0.3f);
        place (out, openHat, at (b + 14), 0.3f, 0.3f);
    }

    // The second bar ends in a fill and the loop restarts on a crash-free downbeat.
    const int last = (bars - 1) * 16;
    place (out, clap, at (last + 12), 0.45f, -0.1f);
    place (out, hiTom, at (last + 13), 0.5f, -0.3f);
    place (out, lowTom, at (last + 14), 0.55f, 0.3f);
    if (bars > 1)
        place (out, crash, at (0), 0.25f, -0.2f);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (0.89f / peak);
    return out;
}
} // namespace qora::gen
