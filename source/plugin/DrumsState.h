#pragma once

#include <nlohmann/json.hpp>

namespace qora
{
class DrumEngine;

namespace state
{
    /** The "drums" array: 16 pad objects with their parameters and sample files. */
    nlohmann::json saveDrums (DrumEngine& engine);
    /** Applies "drums" when present. Throws at the first wrong type (the restore stops there). */
    void restoreDrums (DrumEngine& engine, const nlohmann::json& root);

    /** The "bus" object: the six send settings. */
    nlohmann::json saveBus (DrumEngine& engine);
    /** Applies "bus" when present, each value clamped to its range. Throws on a wrong type. */
    void restoreBus (DrumEngine& engine, const nlohmann::json& root);
} // namespace state
} // namespace qora
