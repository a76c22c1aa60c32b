/*
 * A flat copy of the PadParams fields that the audio thread reads for a hit or a block. The name,
 * colour, round-robin mode and the compressor, EQ and saturation values are left out; of those
 * three stages only the enabled flags are copied. Every member is a scalar or an enum, so the
 * struct is trivially copyable, which SeqLockValue requires and PadParams, with its std::string,
 * is not.
 */
#pragma once

#include "PadParams.h"

namespace qora
{
/** The audio thread's lock-free copy of the parameters a hit and a block need. */
struct PadSnapshot
{
    float volume = 1.0f;
    float pan = 0.0f;
    float tune = 0.0f;
    float decay = 0.0f;
    float startTrim = 0.0f;
    float endTrim = 1.0f;
    int32_t midiNote = 36;
    PlaybackMode playbackMode = PlaybackMode::oneshot;
    VelocityCurve velocityCurve = VelocityCurve::linear;
    bool compEnabled = false;
    bool eqEnabled = false;
    bool satEnabled = false;
    bool velFilterEnabled = false;
    float baseCutoff = 500.0f;
    float maxCutoff = 18000.0f;
    float resonance = 0.707f;
    bool muted = false;
    bool soloed = false;
    int32_t chokeGroup = 0;
    int32_t polyphony = 0;
    float sendA = 0.0f;
    float sendB = 0.0f;
    int32_t output = 0;

    // Every member is assigned from `p`, so the initialisers above only matter for a
    // default-constructed snapshot.
    static PadSnapshot fromParams (const PadParams& p)
    {
        PadSnapshot s;
        s.volume = p.volume;
        s.pan = p.pan;
        s.tune = p.tune;
        s.decay = p.decay;
        s.startTrim = p.startTrim;
        s.endTrim = p.endTrim;
        s.midiNote = p.midiNote;
        s.playbackMode = p.playbackMode;
        s.velocityCurve = p.velocityCurve;
        s.compEnabled = p.compressor.enabled;
        s.eqEnabled = p.eq.enabled;
        s.satEnabled = p.saturation.enabled;
        s.velFilterEnabled = p.velFilter.enabled;
        s.baseCutoff = p.velFilter.baseCutoff;
        s.maxCutoff = p.velFilter.maxCutoff;
        s.resonance = p.velFilter.resonance;
        s.muted = p.muted;
        s.soloed = p.soloed;
        s.chokeGroup = p.chokeGroup;
        s.polyphony = p.polyphony;
        s.sendA = p.sendA;
        s.sendB = p.sendB;
        s.output = p.output;
        return s;
    }
};
} // namespace qora
