/*
 * Designs a pad's three-band EQ and filters up to four pads' stereo channels at once.
 * `processLanes` packs each active band's coefficients and each pad's stored filter state into
 * vector-lane filters, one set for pads 0-1 and one for pads 2-3. It then runs the active bands in
 * series over the block through `runBands` and copies the advanced state back into each pad's
 * sections.
 */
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
    // Activity follows the gain alone, so a band at 0 dB is skipped whatever its frequency.
    c.lowActive = s.lowShelf.gain != 0.0f;
    c.midActive = s.midPeak.gain != 0.0f;
    c.highActive = s.highShelf.gain != 0.0f;
    return c;
}

namespace
{
    /** Bands `order[0..count)` in series over the lanes; the back pair only when `withBack`. */
    template <int count>
    void runBands (StereoLanes& lanes, bool withBack, BiquadLanes* front, BiquadLanes* back, const int* order) noexcept
    {
        // The bands are copied into locals in run order; the state they advance is written back
        // after the sample loop.
        BiquadLanes f[count], k[count];
        for (int j = 0; j < count; ++j)
        {
            f[j] = front[order[j]];
            k[j] = back[order[j]];
        }
        const int n = lanes.numSamples;
        // The back pair is left untouched when only pads 0-1 are in use.
        if (withBack)
            for (int i = 0; i < n; ++i)
            {
                Float4 x = lanes.front[(size_t) i], y = lanes.back[(size_t) i];
                for (int j = 0; j < count; ++j)
                {
                    // Each sample passes through every active band before the next sample starts,
                    // in the order low, mid, high.
                    x = f[j].process (x);
                    y = k[j].process (y);
                }
                lanes.front[(size_t) i] = x;
                lanes.back[(size_t) i] = y;
            }
        else
            for (int i = 0; i < n; ++i)
            {
                Float4 x = lanes.front[(size_t) i];
                for (int j = 0; j < count; ++j)
                    x = f[j].process (x);
                lanes.front[(size_t) i] = x;
            }
        for (int j = 0; j < count; ++j)
        {
            front[order[j]] = f[j];
            back[order[j]] = k[j];
        }
    }
} // namespace

void PadEqualiser::processLanes (StereoLanes& lanes, int numPads, PadEqualiser* const* equalisers,
                                 const EqCoefficients* const* coefficients) noexcept
{
    // Bands of the front pair (pads 0-1) and the back pair (pads 2-3).
    BiquadLanes front[3], back[3];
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
            // A band is run if any pad uses it.
            active[b] = true;
            // Lane index is 2·(k & 1) + ch. Example: pad 3's right channel in the peak band is
            // lane 3 of the back pair and uses `sections[3]`.
            auto& l = k < 2 ? front[b] : back[b];
            for (int ch = 0; ch < 2; ++ch)
                l.set (2 * (k & 1) + ch, *bands[b], equalisers[k]->sections[2 * b + ch]);
        }
    }

    // The active bands in series, in one pass: the bands' chains and the two pairs' run side by side.
    int order[3], count = 0;
    // Active bands keep their low, mid, high order; with only mid and high active, `order` is {1,
    // 2}.
    for (int b = 0; b < 3; ++b)
        if (active[b])
            order[count++] = b;
    switch (count)
    {
        case 1: runBands<1> (lanes, numPads > 2, front, back, order); break;
        case 2: runBands<2> (lanes, numPads > 2, front, back, order); break;
        case 3: runBands<3> (lanes, numPads > 2, front, back, order); break;
        // With no active band nothing is run and no state is written back.
        default: return;
    }

    for (int k = 0; k < numPads; ++k)
    {
        const auto* c = coefficients[k];
        if (c == nullptr)
            continue;
        const bool on[3] { c->lowActive, c->midActive, c->highActive };
        // Only the bands this pad uses take state back, so its other bands keep what they had.
        for (int b = 0; b < 3; ++b)
            if (on[b])
                for (int ch = 0; ch < 2; ++ch)
                    equalisers[k]->sections[2 * b + ch] = (k < 2 ? front[b] : back[b]).state (2 * (k & 1) + ch);
    }
}

void PadEqualiser::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}
} // namespace qora
