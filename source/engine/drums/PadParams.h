#pragma once

#include "DrumEnums.h"

#include <cstdint>
#include <string>

namespace qora
{
// The settings below take their defaults, keys and ranges from the pad's field list
// (PadFields.h): a PadParams starts at those defaults.

/** Compressor settings of a pad's effects chain: dB, n:1, ms, ms, dB. */
struct CompressorSettings
{
    float threshold {}, ratio {}, attack {}, release {}, makeup {};
    bool enabled {};
};

/** One EQ band: frequency (Hz), gain (dB), quality. */
struct EqBand
{
    float freq {}, gain {}, q {};
};

/** The 3-band EQ of a pad's effects chain. */
struct EqSettings
{
    EqBand lowShelf, midPeak, highShelf;
    bool enabled {};
};

/** The saturator of a pad's effects chain (drive 0..1). */
struct SaturationSettings
{
    float drive {};
    SaturationType type {};
    bool enabled {};
};

/** The velocity-controlled low-pass filter of a pad's voices: Hz at velocity 0 and 1, resonance. */
struct VelocityFilterSettings
{
    bool enabled {};
    float baseCutoff {}, maxCutoff {}, resonance {};
};

/**
    One pad's parameter record. Read and written only through DrumPad::getParams / setParams
    (copy, modify, store the whole record). The engine does not clamp these values.
*/
struct PadParams
{
    /** Every field at its default (the field list's). */
    PadParams();

    std::string name;
    int32_t midiNote {};
    float volume {}, pan {}; // pan -1 left .. +1 right
    float tune {};           // semitones
    float decay {};          // forced decay in seconds, 0 = none
    float startTrim {}, endTrim {}; // fractions of the sample length
    PlaybackMode playbackMode {};
    VelocityCurve velocityCurve {};
    RoundRobinMode rrMode {};
    CompressorSettings compressor;
    EqSettings eq;
    SaturationSettings saturation;
    VelocityFilterSettings velFilter;
    bool muted {}, soloed {};
    int32_t chokeGroup {}; // 0 = none
    int32_t polyphony {};  // 1 = mono
    float sendA {};        // reverb send
    float sendB {};        // delay send
    int32_t output {};     // 0 = Main, n = Aux n
    uint32_t colour = 0xFF4444; // the pad's colour on screen (not part of any document)
};
} // namespace qora
