#pragma once

#include "engine/slicer/SliceTypes.h"

#include <cstdint>

namespace qora
{
/** Drum classes a slice can be tagged with (values of `SliceTag`). */
namespace SliceTags
{
enum : SliceTag
{
    none = 0,
    kick = 1,
    snare = 2,
    hiHat = 3,
    clap = 4,
    tom = 5,
    cymbal = 6,
    sub = 7,
    vocal = 8,
    melody = 9,
    fx = 10,
    perc = 11
};
constexpr int count = 12;
} // namespace SliceTags

/** Full name used in file names and pad labels ("Kick", ...); unknown values read "Slice". */
const char* tagName (SliceTag tag) noexcept;
/** Chip label on the slice pads ("KCK", ...); unknown values read "?". */
const char* tagChip (SliceTag tag) noexcept;
/** Chip colour as 0xAARRGGBB; unknown values get the grey of an unclassified slice. */
uint32_t tagColour (SliceTag tag) noexcept;
} // namespace qora
