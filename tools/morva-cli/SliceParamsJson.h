#pragma once

// The --params option of morva-cli: slice parameters as a JSON object with the keys of the
// project state. Depends on the engine's types only (the fuzz target builds it without the CLI).

#include "engine/slicer/SliceTypes.h"

#include <string>

namespace qora::cli
{
/**
    Reads "volume", "pan", "tune", "start_trim", "end_trim", "reverse", "fade_in", "fade_out",
    "gate" and "decay" (and accepts "tag") from `text` into `p`; absent keys take their defaults,
    numbers are clamped into their ranges by the value table (with a warning naming the key).
    False with `error` set for text that is not a JSON object, an unknown key or a wrong type.
*/
bool paramsFromJson (const std::string& text, SliceParams& p, std::string& error);
} // namespace qora::cli
