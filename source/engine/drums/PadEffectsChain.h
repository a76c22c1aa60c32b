#pragma once

#include "PadCompressor.h"
#include "PadEqualiser.h"
#include "PadSaturator.h"
#include "PadSnapshot.h"
#include "SeqLockValue.h"

namespace qora
{
/**
    A pad's compressor → 3-band EQ → saturator. The settings live on the writer side; the derived
    coefficients reach the audio thread as one sequence-counted record, so a block never runs
    with half-updated coefficients; a block that meets a store in progress runs with the last
    complete record instead of waiting. Detector and filter state persist from block to block.
*/
class PadEffectsChain
{
public:
    /**
        Takes the rate, recomputes the coefficients and clears all state.
        Thread: the pad's writer (under the pad's parameter lock) while the audio thread is stopped.
    */
    void prepare (double sampleRate);

    /**
        Copies the compressor, EQ and saturation settings and publishes new coefficients (state
        stays). Thread: whoever calls DrumPad::setParams (under the pad's parameter lock).
    */
    void setSettings (const PadParams& params);

    /** Runs the enabled stages in place. Audio thread only; no locks, no allocation. */
    void process (float* left, float* right, int numSamples, const PadSnapshot& switches) noexcept;

    /** One pad's part in `processTogether`: its chain, its channels and its switches. */
    struct Job
    {
        PadEffectsChain* chain = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        const PadSnapshot* switches = nullptr;
    };
    static constexpr int maxTogether = StereoLanes::maxSignals;

    /**
        Up to `maxTogether` pads' chains over the same samples, each pad exactly as its own
        `process` would run it: the compressors and EQs (which carry state from sample to
        sample) side by side, a pad and channel per lane. Audio thread only.
    */
    static void processTogether (const Job* jobs, int count, int numSamples) noexcept;

    /** Audio thread: clears detector and filter state (after a non-finite output). */
    void resetState() noexcept
    {
        compressor.reset();
        equaliser.reset();
    }

    const PadCompressor& getCompressor() const noexcept { return compressor; }

private:
    struct Coefficients
    {
        CompressorCoefficients compressor;
        EqCoefficients eq;
        float drive = 0.5f;
        SaturationType type = SaturationType::soft;
    };

    void publish();

    // Writer side.
    double sampleRate = 44100.0;
    CompressorSettings compressorSettings;
    EqSettings eqSettings;
    SaturationSettings saturationSettings;

    // Hand-over.
    SeqLockValue<Coefficients> coefficients;

    // Audio side: the last complete coefficients read; kept when a store is in progress.
    Coefficients audioCoefficients;
    PadCompressor compressor;
    PadEqualiser equaliser;
};
} // namespace qora
