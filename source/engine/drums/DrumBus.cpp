/*
 * Runs the two send effects on send buffers that the engine fills each block: `clear` empties
 * them, the engine adds into them, then `process` passes them through the reverb and the ping-pong
 * delay and adds the returns into the first two output channels. `prepare` sizes the send buffers
 * and the delay lines and must run before `process`. Settings reach the audio thread through the
 * atomics, and the reverb rereads them every block.
 */
#include "DrumBus.h"
#include "PadFields.h"

#include <algorithm>

namespace qora
{
DrumBus::DrumBus() { fields::applyDefaults (*this, busFields::list); }

void DrumBus::setReverb (float size, float mix)
{
    rvSize.store ((float) values::clamp (busFields::rvSize.spec, size));
    rvMix.store ((float) values::clamp (busFields::rvMix.spec, mix));
}

void DrumBus::setDelay (float timeMs, float mix)
{
    dlyTime.store ((float) values::clamp (busFields::dlyTime.spec, timeMs));
    dlyMix.store ((float) values::clamp (busFields::dlyMix.spec, mix));
}

void DrumBus::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    const int n = juce::jmax (1, blockSize);
    reverbBus.setSize (2, n, false, true, false);
    delayBus.setSize (2, n, false, true, false);
    reverbBus.clear();
    delayBus.clear();

    reverb.reset();
    reverb.setSampleRate (sampleRate);
    applyReverbSettings();

    // Room for a delay of just over a second plus one block and a small margin: at 48000 Hz with
    // 512-sample blocks, 512 + 50400 + 4 = 50916 samples.
    delayLength = blockSize + (int) (1.05 * sampleRate) + 4;
    lineLeft.resize ((size_t) juce::jmax (0, delayLength), 0.0f);
    lineRight.resize ((size_t) juce::jmax (0, delayLength), 0.0f);
    writePosition = 0;
}

void DrumBus::clear (int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, reverbBus.getNumSamples());
    if (n > 0)
    {
        reverbBus.clear (0, n);
        delayBus.clear (0, n);
    }
}

void DrumBus::process (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, reverbBus.getNumSamples(), output.getNumSamples());
    if (output.getNumChannels() < 2 || n <= 0)
        return;
    runReverb (output, n);
    runDelay (output, n);
}

void DrumBus::applyReverbSettings() noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = rvSize.load (std::memory_order_relaxed);
    p.damping = rvDamp.load (std::memory_order_relaxed);
    // Wet only, because the send buffer holds just what the pads sent and `process` adds the
    // return scaled by the mix, so no dry signal is added a second time.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);
}

void DrumBus::runReverb (juce::AudioBuffer<float>& output, int n) noexcept
{
    const float mix = rvMix.load (std::memory_order_relaxed);
    if (mix <= 0.0001f)
        return;

    // Reread every block so size and damping changes made on the message thread reach the running
    // reverb.
    applyReverbSettings();

    reverb.processStereo (reverbBus.getWritePointer (0), reverbBus.getWritePointer (1), n);
    output.addFrom (0, 0, reverbBus, 0, 0, n, mix);
    output.addFrom (1, 0, reverbBus, 1, 0, n, mix);
}

void DrumBus::resetState() noexcept
{
    reverb.reset();
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
}

int DrumBus::delaySamples() const noexcept
{
    // At 48000 Hz, 250 ms gives 48000 × 0.25 = 12000 samples. The result is kept within
    // 1..delayLength − 1, so the read position never lands on the write slot.
    int d = (int) ((float) sampleRate * (dlyTime.load (std::memory_order_relaxed) * 0.001f));
    if (d < 1)
        d = 1;
    else
        d = juce::jmin (d, delayLength - 1);
    return d;
}

void DrumBus::runDelay (juce::AudioBuffer<float>& output, int n) noexcept
{
    const float mix = dlyMix.load (std::memory_order_relaxed);
    if (mix <= 0.0001f || delayLength < 2)
        return;

    const float fb = dlyFb.load (std::memory_order_relaxed);
    const int d = delaySamples();
    const int len = delayLength;
    const float* inL = delayBus.getReadPointer (0);
    const float* inR = delayBus.getReadPointer (1);
    float* outL = output.getWritePointer (0);
    float* outR = output.getWritePointer (1);
    int w = writePosition;
    int r = w - d < 0 ? w - d + len : w - d; // d is 1..len - 1

    for (int i = 0; i < n; ++i)
    {
        const float yL = lineLeft[(size_t) r];
        const float yR = lineRight[(size_t) r];
        // Cross feedback: each side is fed by the other side's delayed sample, so the repeats
        // alternate between left and right.
        lineLeft[(size_t) w] = yR * fb + inL[i];
        lineRight[(size_t) w] = yL * fb + inR[i];
        outL[i] += yL * mix;
        outR[i] += yR * mix;
        if (++w == len)
            w = 0;
        if (++r == len)
            r = 0;
    }
    writePosition = w;
}
} // namespace qora
