/*
 * Keeps a pad's effect settings on the writer side, turns them into coefficients and hands them to
 * the audio thread, which runs compressor, EQ and saturator in that order. `prepare` and
 * `setSettings` publish a new record. `processTogether` picks the record up with a non-blocking
 * read and runs several pads' compressors and EQs together in vector lanes, then each pad's
 * saturator on its own. `process` is the single-pad case.
 */
#include "PadEffectsChain.h"

#include <algorithm>

namespace qora
{
void PadEffectsChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    compressor.reset();
    equaliser.reset();
    publish();
    // Because the record is loaded here, the first block has coefficients even if its own read
    // meets a store in progress.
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
    // Uses the rate last given to `prepare`, or 44100 before any.
    c.compressor = PadCompressor::design (compressorSettings, sampleRate);
    c.eq = PadEqualiser::design (eqSettings, sampleRate);
    c.drive = saturationSettings.drive;
    c.type = saturationSettings.type;
    coefficients.store (c);
}

void PadEffectsChain::process (float* left, float* right, int numSamples, const PadSnapshot& switches) noexcept
{
    const Job job { this, left, right, &switches };
    processTogether (&job, 1, numSamples);
}

void PadEffectsChain::processTogether (const Job* jobs, int count, int numSamples) noexcept
{
    // Jobs beyond `maxTogether` are dropped, not processed.
    count = std::min (count, maxTogether);
    if (numSamples <= 0 || count <= 0)
        return;

    float* left[maxTogether] {};
    float* right[maxTogether] {};
    PadCompressor* compressors[maxTogether] {};
    PadEqualiser* equalisers[maxTogether] {};
    const CompressorCoefficients* compression[maxTogether] {};
    const EqCoefficients* equalisation[maxTogether] {};
    bool anyLanes = false;
    for (int k = 0; k < count; ++k)
    {
        auto& chain = *jobs[k].chain;
        const auto& on = *jobs[k].switches;
        left[k] = jobs[k].left;
        right[k] = jobs[k].right;
        compressors[k] = &chain.compressor;
        equalisers[k] = &chain.equaliser;
        // A pad with every stage off is still loaded into the lanes, but with null coefficients it
        // passes through unchanged.
        if (! (on.compEnabled || on.eqEnabled || on.satEnabled))
            continue;
        chain.coefficients.tryLoad (chain.audioCoefficients);
        const auto& c = chain.audioCoefficients;
        if (on.compEnabled)
            compression[k] = &c.compressor;
        // An EQ whose three bands are all at 0 dB counts as off, so its filter state is left
        // alone.
        if (on.eqEnabled && (c.eq.lowActive || c.eq.midActive || c.eq.highActive))
            equalisation[k] = &c.eq;
        anyLanes = anyLanes || on.compEnabled || equalisation[k] != nullptr;
    }

    if (anyLanes)
    {
        StereoLanes lanes;
        // The block is processed in chunks of at most `StereoLanes::maxSamples`. Detector and
        // filter state carry from one chunk to the next.
        for (int offset = 0; offset < numSamples; offset += StereoLanes::maxSamples)
        {
            lanes.load (left, right, count, offset, std::min (StereoLanes::maxSamples, numSamples - offset));
            PadCompressor::processLanes (lanes, count, compressors, compression);
            PadEqualiser::processLanes (lanes, count, equalisers, equalisation);
            lanes.store (left, right, count, offset);
        }
    }

    for (int k = 0; k < count; ++k)
        if (jobs[k].switches->satEnabled)
        {
            // These coefficients were read in the loop above, because a pad with saturation on
            // never skips the load.
            const auto& c = jobs[k].chain->audioCoefficients;
            PadSaturator::process (c.type, c.drive, left[k], right[k], numSamples);
        }
}
} // namespace qora
