#pragma once

#include <nlohmann/json.hpp>

namespace qora
{
class AudioSlicer;
class SlicePlayer;

/**
    The "slicer" section of the project state: the loaded file, markers, per-slice parameters
    and tags, the BPM SYNC / NO OVERLAP switches, every sequencer bank and the groove.

    Threads: the thread that saves or restores the state (not the audio thread); restoring loads
    the sample synchronously and publishes it to the player.
*/
nlohmann::json saveSlicer (AudioSlicer& slicer, SlicePlayer& player);

/**
    Applies root["slicer"] when present. Nothing of it is applied unless its "file" loads. Throws
    a JSON exception at the first malformed value; what was applied before it stays applied.
*/
void restoreSlicer (AudioSlicer& slicer, SlicePlayer& player, const nlohmann::json& root);
} // namespace qora
