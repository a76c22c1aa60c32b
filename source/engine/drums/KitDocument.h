#pragma once

#include "DrumPad.h"
#include "PadParams.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qora
{
/**
    The kit.json pad object: writing one from a record, and reading one leniently. A value of an
    unexpected JSON type falls back to its default with a warning that names the key; the rest of
    the entry is still read. Any thread.
*/
namespace kitDocument
{
    /**
        A pad object with every kit.json field of the pad's field list (floats widened to double),
        "index", "samples", and "layers" parallel to "samples" when any of `layers` carries a
        velocity range.
    */
    nlohmann::json padToJson (int index, const PadParams& params, const std::vector<std::string>& samplePaths,
                              const std::vector<VelocityRange>& layers = {});

    /** One sample of a pad entry: its path as written and its velocity range (none when absent). */
    struct SampleEntry
    {
        std::string path;
        VelocityRange layer;
    };
    /** The samples of an entry with their layers ("layers" parallel to "samples"). */
    std::vector<SampleEntry> sampleEntries (const nlohmann::json& entry, const std::string& where);

    /** True when any range is set: only then is a "layers" array written. */
    bool hasLayers (const std::vector<VelocityRange>& layers);
    /** The "layers" array: {"velLo", "velHi"} per slot; a slot without a range is written as 1..127. */
    nlohmann::json layersToJson (const std::vector<VelocityRange>& layers);
    /**
        The ranges of `obj`'s "layers", `count` of them, parallel to the array it belongs to.
        Absent: no ranges. Not an array, or an element that is not {"velLo": 1..127, "velHi":
        velLo..127}: no range for what is malformed, with a warning line that begins with
        `logPrefix` (the class name, "DrumKit" or "QoraPlugin").
    */
    std::vector<VelocityRange> readLayers (const nlohmann::json& obj, size_t count, const std::string& where,
                                           const std::string& logPrefix);

    /** The document as written to disk: 4-space indent, sorted keys, CR LF, UTF-8 without BOM. */
    std::string toText (const nlohmann::json& doc);

    /** Reads the kit.json fields of `entry` over `params`; `where` names the entry in warnings ("pads[2]"). */
    void readPad (const nlohmann::json& entry, PadParams& params, const std::string& where);

    /** The sample paths of an entry: string elements of "samples", else a non-empty "sample". */
    std::vector<std::string> samplePaths (const nlohmann::json& entry, const std::string& where);

    /** Lenient typed readers: absent → fallback; wrong type → fallback and a warning naming `where`.`key`. */
    int readInt (const nlohmann::json& obj, const char* key, int fallback, const std::string& where);
    std::string readString (const nlohmann::json& obj, const char* key, const std::string& fallback, const std::string& where);
} // namespace kitDocument
} // namespace qora
