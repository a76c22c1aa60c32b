#pragma once

#include "KitImport.h"

namespace qora::kitImport
{
/**
    Reads the drum-kit subset of SFZ: <control> default_path (and note_offset, octave_offset),
    <global> / <master> / <group> / <region> with their opcodes inherited downwards, sample,
    key / lokey / hikey / pitch_keycenter / pitch_keytrack, lovel / hivel, seq_length /
    seq_position (round robin) and lorand / hirand (random), volume, pan, tune / transpose,
    group / off_by (choke groups), group_label / region_label (names), #define. Every MIDI key a
    region covers becomes one instrument holding the regions of that key. Unknown headers and
    opcodes, missing samples and absurd values are reported and skipped; never throws.
*/
ImportedKit parseSfz (const juce::File& sfzFile);

/** The same from text, with sample paths resolved against `folder` (used by the fuzz target). */
ImportedKit parseSfzText (const juce::String& text, const juce::File& folder, const std::string& kitName);
} // namespace qora::kitImport
