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
    return c;
}

void PadEqualiser::process (const EqCoefficients& c, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = sections[4].process (c.highShelf, sections[2].process (c.midPeak, sections[0].process (c.lowShelf, left[i])));
        right[i] = sections[5].process (c.highShelf, sections[3].process (c.midPeak, sections[1].process (c.lowShelf, right[i])));
    }
}

void PadEqualiser::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}
} // namespace qora
