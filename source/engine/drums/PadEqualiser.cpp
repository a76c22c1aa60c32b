#include "PadEqualiser.h"

namespace qora
{
using lanes::Float4;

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

namespace
{
    /** One band of every pad in `lanes`: coefficients and state per lane (pass-through lanes hold b0 = 1 and no state). */
    struct BandLanes
    {
        Float4 b0 { 1.0f, 1.0f, 1.0f, 1.0f }, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};
    };

    /** Transposed direct form II in every lane, with the operations in the order BiquadState::process uses. */
    inline Float4 step (const BandLanes& c, Float4& z1, Float4& z2, Float4 x) noexcept
    {
        const Float4 y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    /** Bands `order[0..count)` in series over the lanes; the back pair only when `withBack`. */
    template <int count>
    void runBands (PadLanes& lanes, bool withBack, BandLanes* front, BandLanes* back, const int* order) noexcept
    {
        BandLanes f[count], k[count];
        for (int j = 0; j < count; ++j)
        {
            f[j] = front[order[j]];
            k[j] = back[order[j]];
        }
        const int n = lanes.numSamples;
        if (withBack)
            for (int i = 0; i < n; ++i)
            {
                Float4 x = lanes.front[(size_t) i], y = lanes.back[(size_t) i];
                for (int j = 0; j < count; ++j)
                {
                    x = step (f[j], f[j].z1, f[j].z2, x);
                    y = step (k[j], k[j].z1, k[j].z2, y);
                }
                lanes.front[(size_t) i] = x;
                lanes.back[(size_t) i] = y;
            }
        else
            for (int i = 0; i < n; ++i)
            {
                Float4 x = lanes.front[(size_t) i];
                for (int j = 0; j < count; ++j)
                    x = step (f[j], f[j].z1, f[j].z2, x);
                lanes.front[(size_t) i] = x;
            }
        for (int j = 0; j < count; ++j)
        {
            front[order[j]] = f[j];
            back[order[j]] = k[j];
        }
    }
} // namespace

void PadEqualiser::processLanes (PadLanes& lanes, int numPads, PadEqualiser* const* equalisers,
                                 const EqCoefficients* const* coefficients) noexcept
{
    // Bands of the front pair (pads 0-1) and the back pair (pads 2-3).
    BandLanes front[3], back[3];
    bool active[3] {};
    for (int k = 0; k < numPads; ++k)
    {
        const auto* c = coefficients[k];
        if (c == nullptr)
            continue;
        const BiquadCoefficients* bands[3] { &c->lowShelf, &c->midPeak, &c->highShelf };
        const bool on[3] { c->lowActive, c->midActive, c->highActive };
        for (int b = 0; b < 3; ++b)
        {
            if (! on[b])
                continue;
            active[b] = true;
            auto& l = k < 2 ? front[b] : back[b];
            const auto& q = *bands[b];
            for (int ch = 0; ch < 2; ++ch)
            {
                const int lane = 2 * (k & 1) + ch;
                const auto& s = equalisers[k]->sections[2 * b + ch];
                l.b0[lane] = q.b0;
                l.b1[lane] = q.b1;
                l.b2[lane] = q.b2;
                l.a1[lane] = q.a1;
                l.a2[lane] = q.a2;
                l.z1[lane] = s.z1;
                l.z2[lane] = s.z2;
            }
        }
    }

    // The active bands in series, in one pass: the bands' chains and the two pairs' run side by side.
    int order[3], count = 0;
    for (int b = 0; b < 3; ++b)
        if (active[b])
            order[count++] = b;
    switch (count)
    {
        case 1: runBands<1> (lanes, numPads > 2, front, back, order); break;
        case 2: runBands<2> (lanes, numPads > 2, front, back, order); break;
        case 3: runBands<3> (lanes, numPads > 2, front, back, order); break;
        default: return;
    }

    for (int k = 0; k < numPads; ++k)
    {
        const auto* c = coefficients[k];
        if (c == nullptr)
            continue;
        const bool on[3] { c->lowActive, c->midActive, c->highActive };
        for (int b = 0; b < 3; ++b)
            if (on[b])
                for (int ch = 0; ch < 2; ++ch)
                {
                    const int lane = 2 * (k & 1) + ch;
                    const auto& l = k < 2 ? front[b] : back[b];
                    auto& s = equalisers[k]->sections[2 * b + ch];
                    s.z1 = l.z1[lane];
                    s.z2 = l.z2[lane];
                }
    }
}

void PadEqualiser::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}
} // namespace qora
