#pragma once

#include "engine/drums/DrumPad.h"
#include "engine/drums/PadFields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qora
{
class DrumEngine;

namespace state
{
    /** One "drums" element as read: the pad's whole record and, when given, its sample paths. */
    struct PadSection
    {
        PadParams params;
        /** False when "files" is absent, null or empty: the pad keeps its samples. */
        bool hasFiles = false;
        std::vector<std::string> files;
        /** The velocity range of each file ("layers"; none where absent or malformed). */
        std::vector<VelocityRange> layers;
        /** The size in bytes of each file when it was saved ("file_sizes"; -1 where unknown). */
        std::vector<int64_t> fileSizes;
    };

    /** The "bus" object as read, each value already clamped to its range (absent ones at their defaults). */
    using BusSection = fields::Values<DrumBus, busFields::list.size()>;

    /** The "drums" array: 16 pad objects with every pad setting and their sample files. */
    nlohmann::json saveDrums (DrumEngine& engine);
    /** Reads "drums" (at most 16 elements) without touching the engine. Throws at the first wrong type. */
    std::vector<PadSection> parseDrums (const nlohmann::json& root);
    /**
        Installs parsed pads: each record replaces the pad's (its colour stays); a pad with files
        gets exactly the files that load, in order, and remembers the others (not found, or
        there but not decodable), so that the next save writes them again.
    */
    void applyDrums (DrumEngine& engine, const std::vector<PadSection>& pads);
    /**
        The same for pad `index` alone. Given the section the pad was restored from (`was`: the
        edit history puts a pad back), its samples are reloaded only when its files or their
        ranges differ, and a pad whose section names no files any more loses its samples.
    */
    void applyPad (DrumEngine& engine, int index, const PadSection& pad, const PadSection* was = nullptr);

    /** The "bus" object: the six send settings. */
    nlohmann::json saveBus (DrumEngine& engine);
    /** Reads "bus" when present (values clamped). Throws on a wrong type. */
    std::optional<BusSection> parseBus (const nlohmann::json& root);
    void applyBus (DrumEngine& engine, const BusSection& bus);
} // namespace state
} // namespace qora
