#pragma once

#include "engine/drums/DrumKit.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/StepSequencer.h"

#include <cstddef>
#include <cstdint>

/**
    What a project state document may hold, in one place.

    The document as a whole is checked before it is parsed, and refused past any of these (its
    parsed form stays within a few tens of megabytes, and nothing recurses deeper than the
    nesting limit). A real project is some tens of kilobytes with well under 10 000 values.

    Each list is read up to what the engine that receives it can hold; entries past that are
    ignored with one warning line. No project saved by us comes near: we never write more.
*/
namespace qora::state::limits
{
inline constexpr int64_t documentBytes = safeRead::maxStateFileBytes;
inline constexpr int64_t documentValues = safeRead::maxStateJsonValues;

/** "drums": one element per pad. */
inline constexpr size_t pads = DrumKit::numPads;
/** A pad's "files" (with "layers" and "file_sizes" parallel to them): its sample slots. */
inline constexpr size_t filesPerPad = DrumPad::maxVariations;
/** "markers", and "slice_params" (one slice starts at each marker). */
inline constexpr size_t markers = AudioSlicer::maxMarkers;
inline constexpr size_t slices = AudioSlicer::maxMarkers;
/** "banks" of "rows" of "steps" (also "patterns", one bank), and "groove_offsets" (one per step). */
inline constexpr size_t banks = StepSequencer::numBanks;
inline constexpr size_t rows = StepSequencer::numRows;
inline constexpr size_t steps = StepSequencer::numSteps;
inline constexpr size_t grooveOffsets = StepSequencer::numSteps;
} // namespace qora::state::limits
