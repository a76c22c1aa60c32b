/*
 * Maps each slice tag value to a display name, a short pad-chip label and a colour through one
 * table. Values outside the table fall back to the unclassified first row.
 */
#include "engine/slicer/SliceTags.h"

namespace qora
{
namespace
{
struct TagInfo
{
    const char* name;
    const char* chip;
    uint32_t colour;
};

// Row n serves tag value n, so the rows must stay in the order of the SliceTags enum.
constexpr TagInfo tagTable[SliceTags::count] {
    { "Slice", "?", 0xFF707070 },  { "Kick", "KCK", 0xFFE85D2C },  { "Snare", "SNR", 0xFFE8B85D },
    { "Hi-Hat", "HH", 0xFF7DD0E8 }, { "Clap", "CLP", 0xFFE89B5D },  { "Tom", "TOM", 0xFFB85D2C },
    { "Cymbal", "CYM", 0xFF5DA8E8 }, { "Sub", "SUB", 0xFF8B3A12 },  { "Vocal", "VOX", 0xFFC07DE8 },
    { "Melody", "MEL", 0xFF7DE89B }, { "FX", "FX", 0xFFE85DA8 },    { "Perc", "PRC", 0xFFB0B0B0 },
};

const TagInfo& info (SliceTag tag) noexcept
{
    return tag < SliceTags::count ? tagTable[tag] : tagTable[0];
}
} // namespace

const char* tagName (SliceTag tag) noexcept { return info (tag).name; }
const char* tagChip (SliceTag tag) noexcept { return info (tag).chip; }
uint32_t tagColour (SliceTag tag) noexcept { return info (tag).colour; }
} // namespace qora
