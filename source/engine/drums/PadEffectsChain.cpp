#include "PadEffectsChain.h"

namespace qora
{
void PadEffectsChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    compressor.reset();
    equaliser.reset();
    publish();
    audioCoefficients = coefficients.load(); // the audio thread is stopped
}

void PadEffectsChain::setSettings (const PadParams& params)
{
    compressorSettings = params.compressor;
    eqSettings = params.eq;
    saturationSettings = params.saturation;
    publish();
}

void PadEffectsChain::publish()
{
    Coefficients c;
    c.compressor = PadCompressor::design (compressorSettings, sampleRate);
    c.eq = PadEqualiser::design (eqSettings, sampleRate);
    c.drive = saturationSettings.drive;
    c.type = saturationSettings.type;
    coefficients.store (c);
}

void PadEffectsChain::process (float* left, float* right, int numSamples, const PadSnapshot& switches) noexcept
{
    if (numSamples <= 0 || ! (switches.compEnabled || switches.eqEnabled || switches.satEnabled))
        return;

    coefficients.tryLoad (audioCoefficients);
    const auto& c = audioCoefficients;
    if (switches.compEnabled)
        compressor.process (c.compressor, left, right, numSamples);
    if (switches.eqEnabled)
        equaliser.process (c.eq, left, right, numSamples);
    if (switches.satEnabled)
        PadSaturator::process (c.type, c.drive, left, right, numSamples);
}
} // namespace qora
