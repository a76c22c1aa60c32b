/*
 * Declares each pad and bus setting once, as a descriptor built from a member pointer: group, key,
 * a second key where one is given, range, default, unit and kind. Chained calls add a host name
 * and display (`host`), a word list for enum values (`wordsOf`), a default text (`text`) or
 * exclusion from kits (`notInKit`). The `list` arrays gather the descriptors for code that walks
 * every field, such as PadParams' constructor, which applies each default. The order within `list`
 * is the host order of the automatable fields.
 */
#pragma once

#include "DrumBus.h"
#include "PadParams.h"
#include "engine/shared/Fields.h"

namespace qora
{
/**
    The fields of a pad's record (PadParams) and of the drum bus, declared once: their keys in
    the project document ("drums" elements, "bus") and in kit.json, ranges, defaults and units,
    and the ones a host automates, in host order. See fields::Field.
*/
namespace padFields
{
    using namespace fields::declaring;
    using F = fields::Field<PadParams>;

    // clang-format off
    inline constexpr F name = field<&PadParams::name> ({ Group::pad, "name", "", 0, 0, 0, "", K::text }).text ("Pad");
    /** The processor gives pad i note product::firstNote + i; a kit without notes, its default row's. */
    inline constexpr F midiNote = field<&PadParams::midiNote> ({ Group::pad, "midi_note", "midiNote", 0, 127, 36, "note", K::integer });
    inline constexpr F volume = field<&PadParams::volume> ({ Group::pad, "volume", "", 0, 1, 1, "", K::real32 }).host ("Volume");
    inline constexpr F pan = field<&PadParams::pan> ({ Group::pad, "pan", "", -1, 1, 0, "", K::real32 }).host ("Pan", Display::pan);
    // The range is ±24 semitones, two octaves either way.
    inline constexpr F tune = field<&PadParams::tune> ({ Group::pad, "tune", "", -24, 24, 0, "st", K::real32 }).host ("Tune");
    /** 0 = no forced decay. (The DCAY knob's double-click puts 0.5 s: a decay that is heard at once.) */
    inline constexpr F decay = field<&PadParams::decay> ({ Group::pad, "decay", "", 0, 4, 0, "s", K::real32 }).host ("Decay", Display::decay);
    inline constexpr F startTrim = field<&PadParams::startTrim> ({ Group::pad, "start_trim", "startTrim", 0, 1, 0, "", K::real32 });
    inline constexpr F endTrim = field<&PadParams::endTrim> ({ Group::pad, "end_trim", "endTrim", 0, 1, 1, "", K::real32 });
    // Word fields keep an index range, here 0 to 2, and take their words from the list given to
    // `wordsOf`.
    inline constexpr F playbackMode = field<&PadParams::playbackMode> ({ Group::pad, "playbackMode", "", 0, 2, 0, "", K::word }).wordsOf (enumWords::playbackModes);
    inline constexpr F velocityCurve = field<&PadParams::velocityCurve> ({ Group::pad, "velocityCurve", "", 0, 4, 0, "", K::word }).wordsOf (enumWords::velocityCurves);
    inline constexpr F rrMode = field<&PadParams::rrMode> ({ Group::pad, "rrMode", "", 0, 2, 0, "", K::word }).wordsOf (enumWords::roundRobinModes);
    // Sends, mute, solo and polyphony are marked `notInKit`; the pad's other fields have keys in
    // kit.json as well as in the project.
    inline constexpr F sendA = field<&PadParams::sendA> ({ Group::pad, "send_a", "", 0, 1, 0, "", K::real32 }).notInKit().host ("Send A");
    inline constexpr F sendB = field<&PadParams::sendB> ({ Group::pad, "send_b", "", 0, 1, 0, "", K::real32 }).notInKit().host ("Send B");
    inline constexpr F muted = field<&PadParams::muted> ({ Group::pad, "muted", "", 0, 1, 0, "", K::flag }).notInKit().host ("Mute", Display::onOff);
    inline constexpr F soloed = field<&PadParams::soloed> ({ Group::pad, "soloed", "", 0, 1, 0, "", K::flag }).notInKit();
    inline constexpr F chokeGroup = field<&PadParams::chokeGroup> ({ Group::pad, "choke_group", "chokeGroup", 0, 8, 0, "", K::integer });
    /** 0 = as many voices as there are, 1 = mono. */
    inline constexpr F polyphony = field<&PadParams::polyphony> ({ Group::pad, "polyphony", "", 0, 16, 0, "voices", K::integer }).notInKit();
    /** 0 = Main, n = Aux n. */
    inline constexpr F output = field<&PadParams::output> ({ Group::pad, "output", "", 0, 16, 0, "", K::integer });

    // The on/off flags carry a second key in dotted form ("comp_on" and "compressor.enabled") and
    // are marked `bothForms`.
    inline constexpr F compOn = field<&PadParams::compressor, &CompressorSettings::enabled> ({ Group::pad, "comp_on", "compressor.enabled", 0, 1, 0, "", K::flag }).bothForms();
    // PadCompressor::design turns the default of -12 dB into a linear threshold of 0.2512, the
    // value CompressorCoefficients starts with.
    inline constexpr F compThreshold = field<&PadParams::compressor, &CompressorSettings::threshold> ({ Group::pad, "compressor.threshold", "", -60, 0, -12, "dB", K::real32 });
    // With a minimum of 1 the ratio never reaches design's fallback; the default of 4 gives a
    // slope of -0.75.
    inline constexpr F compRatio = field<&PadParams::compressor, &CompressorSettings::ratio> ({ Group::pad, "compressor.ratio", "", 1, 20, 4, ":1", K::real32 });
    // An attack of 0 ms makes design's coefficient 0, so the detector follows the input at once;
    // the same holds for a release of 0.
    inline constexpr F compAttack = field<&PadParams::compressor, &CompressorSettings::attack> ({ Group::pad, "compressor.attack", "", 0, 1000, 5, "ms", K::real32 });
    inline constexpr F compRelease = field<&PadParams::compressor, &CompressorSettings::release> ({ Group::pad, "compressor.release", "", 0, 5000, 50, "ms", K::real32 });
    // ±24 dB becomes a linear makeup gain from about 0.063 to 15.85.
    inline constexpr F compMakeup = field<&PadParams::compressor, &CompressorSettings::makeup> ({ Group::pad, "compressor.makeup", "", -24, 24, 0, "dB", K::real32 });

    // With EQ on but every gain at 0 dB, the effects chain skips the EQ and leaves its filter
    // state alone.
    inline constexpr F eqOn = field<&PadParams::eq, &EqSettings::enabled> ({ Group::pad, "eq_on", "eq.enabled", 0, 1, 0, "", K::flag }).bothForms();
    inline constexpr F lowFreq = field<&PadParams::eq, &EqSettings::lowShelf, &EqBand::freq> ({ Group::pad, "eq.lowShelf.freq", "", 20, 20000, 80, "Hz", K::real32 });
    // A gain of 0 dB, the default for all three bands, marks the band inactive, and PadEqualiser
    // then skips it.
    inline constexpr F lowGain = field<&PadParams::eq, &EqSettings::lowShelf, &EqBand::gain> ({ Group::pad, "eq.lowShelf.gain", "", -24, 24, 0, "dB", K::real32 });
    // PadEqualiser::design does not pass the shelves' q to their filters, so this value and highQ
    // do not change the sound.
    inline constexpr F lowQ = field<&PadParams::eq, &EqSettings::lowShelf, &EqBand::q> ({ Group::pad, "eq.lowShelf.q", "", 0.1, 10, 0.707, "", K::real32 });
    inline constexpr F midFreq = field<&PadParams::eq, &EqSettings::midPeak, &EqBand::freq> ({ Group::pad, "eq.midPeak.freq", "", 20, 20000, 1000, "Hz", K::real32 });
    inline constexpr F midGain = field<&PadParams::eq, &EqSettings::midPeak, &EqBand::gain> ({ Group::pad, "eq.midPeak.gain", "", -24, 24, 0, "dB", K::real32 });
    inline constexpr F midQ = field<&PadParams::eq, &EqSettings::midPeak, &EqBand::q> ({ Group::pad, "eq.midPeak.q", "", 0.1, 10, 1, "", K::real32 });
    inline constexpr F highFreq = field<&PadParams::eq, &EqSettings::highShelf, &EqBand::freq> ({ Group::pad, "eq.highShelf.freq", "", 20, 20000, 8000, "Hz", K::real32 });
    inline constexpr F highGain = field<&PadParams::eq, &EqSettings::highShelf, &EqBand::gain> ({ Group::pad, "eq.highShelf.gain", "", -24, 24, 0, "dB", K::real32 });
    inline constexpr F highQ = field<&PadParams::eq, &EqSettings::highShelf, &EqBand::q> ({ Group::pad, "eq.highShelf.q", "", 0.1, 10, 0.707, "", K::real32 });

    inline constexpr F satOn = field<&PadParams::saturation, &SaturationSettings::enabled> ({ Group::pad, "sat_on", "saturation.enabled", 0, 1, 0, "", K::flag }).bothForms();
    // The default of 0.5 matches the drive that the effects chain's coefficient record starts
    // with.
    inline constexpr F satDrive = field<&PadParams::saturation, &SaturationSettings::drive> ({ Group::pad, "sat_drive", "saturation.drive", 0, 1, 0.5, "", K::real32 }).bothForms();
    // The index range 0 to 2 takes its words from the saturation type list.
    inline constexpr F satType = field<&PadParams::saturation, &SaturationSettings::type> ({ Group::pad, "saturation.type", "", 0, 2, 0, "", K::word }).wordsOf (enumWords::saturationTypes);

    // The velocity filter's fields have no second key, no host name and no `notInKit` mark.
    inline constexpr F filterOn = field<&PadParams::velFilter, &VelocityFilterSettings::enabled> ({ Group::pad, "velFilter.enabled", "", 0, 1, 0, "", K::flag });
    inline constexpr F filterBase = field<&PadParams::velFilter, &VelocityFilterSettings::baseCutoff> ({ Group::pad, "velFilter.baseCutoff", "", 10, 20000, 500, "Hz", K::real32 });
    inline constexpr F filterMax = field<&PadParams::velFilter, &VelocityFilterSettings::maxCutoff> ({ Group::pad, "velFilter.maxCutoff", "", 10, 20000, 18000, "Hz", K::real32 });
    inline constexpr F filterQ = field<&PadParams::velFilter, &VelocityFilterSettings::resonance> ({ Group::pad, "velFilter.resonance", "", 0.1, 10, 0.707, "", K::real32 });
    // clang-format on

    /** Every field; the automatable ones in host order (volume, pan, tune, decay, sends, mute). */
    inline constexpr std::array list { name,     midiNote,  volume,    pan,      tune,     decay,    startTrim, endTrim,
                                       playbackMode, velocityCurve, rrMode, sendA, sendB, muted,    soloed,    chokeGroup,
                                       polyphony, output,   compOn,    compThreshold, compRatio, compAttack, compRelease,
                                       compMakeup, eqOn,    lowFreq,   lowGain,  lowQ,     midFreq,  midGain,   midQ,
                                       highFreq, highGain,  highQ,     satOn,    satDrive, satType,  filterOn,  filterBase,
                                       filterMax, filterQ };
} // namespace padFields

namespace busFields
{
    using namespace fields::declaring;
    using F = fields::Field<DrumBus>;

    // clang-format off
    inline constexpr F rvSize = field<&DrumBus::rvSize> ({ Group::bus, "rv_size", "", 0, 1, 0.55, "", K::real32 }).host ("Reverb Size");
    // Every bus field has a host name, and `busFields::list` sets their host order.
    inline constexpr F rvDamp = field<&DrumBus::rvDamp> ({ Group::bus, "rv_damp", "", 0, 1, 0.35, "", K::real32 }).host ("Reverb Damping");
    inline constexpr F rvMix = field<&DrumBus::rvMix> ({ Group::bus, "rv_mix", "", 0, 1, 1, "", K::real32 }).host ("Reverb Mix");
    inline constexpr F dlyTime = field<&DrumBus::dlyTime> ({ Group::bus, "dly_time", "", 20, 1000, 375, "ms", K::real32 }).host ("Delay Time");
    // Delay feedback is capped at 0.9, below unity.
    inline constexpr F dlyFb = field<&DrumBus::dlyFb> ({ Group::bus, "dly_fb", "", 0, 0.9, 0.42, "", K::real32 }).host ("Delay Feedback");
    inline constexpr F dlyMix = field<&DrumBus::dlyMix> ({ Group::bus, "dly_mix", "", 0, 1, 1, "", K::real32 }).host ("Delay Mix");
    // clang-format on

    /** In host order. */
    inline constexpr std::array list { rvSize, rvDamp, rvMix, dlyTime, dlyFb, dlyMix };
} // namespace busFields
} // namespace qora
