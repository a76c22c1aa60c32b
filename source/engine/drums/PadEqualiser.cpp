#include "PadEqualiser.h"

namespace qora
{
EqCoefficients PadEqualiser::design (const EqSettings& s, double sampleRate) noexcept
{
    // The shelves use slope 1; their q values travel in the record but do not shape the curve.
    EqCoefficients c;
    c.lowShelf = BiquadCoefficients::lowShelf (sampleRate, s.lowShelf.freq, s.lowShelf.gain);
    c.midPeak = BiquadCoefficients::peak (sampleRate, s.midPeak.freq, s.midPeak.q, s.midPeak.gain);
    c.highShelf = BiquadCoefficients::highShelf (sampleRate, s.highShelf.freq, s.highShelf.gain);
    c.lowActive = s.lowShelf.gain != 0.0f;
    c.midActive = s.midPeak.gain != 0.0f;
    c.highActive = s.highShelf.gain != 0.0f;
    return c;
}

void PadEqualiser::process (const EqCoefficients& c, float* left, float* right, int numSamples) noexcept
{
    auto band = [numSamples, left, right] (const BiquadCoefficients& k, BiquadState& l, BiquadState& r)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = l.process (k, left[i]);
            right[i] = r.process (k, right[i]);
        }
    };
    if (c.lowActive)
        band (c.lowShelf, sections[0], sections[1]);
    if (c.midActive)
        band (c.midPeak, sections[2], sections[3]);
    if (c.highActive)
        band (c.highShelf, sections[4], sections[5]);
}

void PadEqualiser::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}
} // namespace qora
