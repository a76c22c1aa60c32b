#pragma once

#include "DrumEnums.h"

#include <cstdint>
#include <string>

namespace qora
{
/** Compressor settings of a pad's effects chain. */
struct CompressorSettings
{
    float threshold = -12.0f; // dB
    float ratio = 4.0f;       // n:1
    float attack = 5.0f;      // ms
    float release = 50.0f;    // ms
    float makeup = 0.0f;      // dB
    bool enabled = false;
};

/** One EQ band: frequency (Hz), gain (dB), quality. */
struct EqBand
{
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 1.0f;
};

/** The 3-band EQ of a pad's effects chain. */
struct EqSettings
{
    EqBand lowShelf { 80.0f, 0.0f, 0.707f };
    EqBand midPeak { 1000.0f, 0.0f, 1.0f };
    EqBand highShelf { 8000.0f, 0.0f, 0.707f };
    bool enabled = false;
};

/** The saturator of a pad's effects chain. */
struct SaturationSettings
{
    float drive = 0.5f; // 0..1
    SaturationType type = SaturationType::soft;
    bool enabled = false;
};

/** The velocity-controlled low-pass filter of a pad's voices. */
struct VelocityFilterSettings
{
    bool enabled = false;
    float baseCutoff = 500.0f;  // Hz at velocity 0
    float maxCutoff = 18000.0f; // Hz at velocity 1
    float resonance = 0.707f;
};

/**
    One pad's parameter record. Read and written only through DrumPad::getParams / setParams
    (copy, modify, store the whole record). The engine does not clamp these values.
*/
struct PadParams
{
    std::string name = "Pad";
    int32_t midiNote = 36;
    float volume = 1.0f;
    float pan = 0.0f;       // -1 left .. +1 right
    float tune = 0.0f;      // semitones
    float decay = 0.0f;     // forced decay in seconds, 0 = none
    float startTrim = 0.0f; // fraction of the sample length
    float endTrim = 1.0f;
    PlaybackMode playbackMode = PlaybackMode::oneshot;
    VelocityCurve velocityCurve = VelocityCurve::linear;
    RoundRobinMode rrMode = RoundRobinMode::sequential;
    CompressorSettings compressor;
    EqSettings eq;
    SaturationSettings saturation;
    VelocityFilterSettings velFilter;
    bool muted = false;
    bool soloed = false;
    int32_t chokeGroup = 0; // 0 = none
    int32_t polyphony = 0;  // 1 = mono
    float sendA = 0.0f;     // reverb send
    float sendB = 0.0f;     // delay send
    int32_t output = 0;     // 0 = Main, n = Aux n
    uint32_t colour = 0xFF4444;
};
} // namespace qora
