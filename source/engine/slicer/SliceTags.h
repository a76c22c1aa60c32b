#pragma once

#include "SliceTypes.h"

namespace qora
{
/** Full name of a drum class, used in file names and pad labels ("Kick", ...; "Slice" for 0). */
inline const char* tagName (SliceTag tag) noexcept
{
    static constexpr const char* names[] = { "Slice", "Kick", "Snare", "Hi-Hat", "Clap", "Tom",
                                             "Cymbal", "Sub", "Vocal", "Melody", "FX", "Perc" };
    return tag < 12 ? names[tag] : names[0];
}
} // namespace qora
