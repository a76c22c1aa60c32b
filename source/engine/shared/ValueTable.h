#pragma once

#include "engine/slicer/SliceTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace qora::values
{
/** Which document object a value lives in; the same key may mean different things in two groups. */
enum class Group
{
    pad,       // a drum pad ("drums" elements of the project, pads of kit.json)
    bus,       // the drum bus ("bus" of the project)
    slice,     // a slice's playback parameters ("slice_params" elements, the inspector, the tool's --params)
    sequencer, // steps, groove and bank selection of the slicer's sequencer
    project,   // tempo, time signature and sample rate ("project"), and the loop's own tempo
    slicer,    // the slicer as a whole ("slicer")
};

enum class Kind
{
    real32,  // stored as float
    real64,  // stored as double
    integer, // stored as int; fractions are truncated toward zero
};

/**
    The range, default and unit of one numeric value a user or a file can set. `key` is the name the
    project document uses; `altKey`, when set, is the name kit.json uses for the same value.
    Nested kit.json values are named by their path ("compressor.ratio", "eq.lowShelf.freq").
*/
struct ValueSpec
{
    Group group;
    std::string_view key;
    std::string_view altKey;
    double min;
    double max;
    double def;
    std::string_view unit;
    Kind kind;
};

/** Every value of the table. */
std::span<const ValueSpec> all() noexcept;

/** The entry for `key` (or its kit.json name) in `group`, or nullptr. */
const ValueSpec* find (Group group, std::string_view key) noexcept;

/** The entry for `key`; an unknown key is a programming error (asserts, then returns a 0..1 entry). */
const ValueSpec& spec (Group group, std::string_view key) noexcept;

/**
    The value a reader stores for `raw`: within min..max it is returned as it is, outside it is
    clamped to the nearer end, and a non-finite value takes the default (or `fallback` when given,
    for values whose default depends on where they are, such as a pad's note). Each clamp or
    replacement logs one warning naming the group, the key and the value. Never call it on the
    audio thread (it logs).
*/
double clamp (const ValueSpec& spec, double raw, std::optional<double> fallback = std::nullopt);
double clamp (Group group, std::string_view key, double raw, std::optional<double> fallback = std::nullopt);
float clampFloat (Group group, std::string_view key, double raw);
int clampInt (Group group, std::string_view key, double raw, std::optional<double> fallback = std::nullopt);

/** Every field of `p` through `clamp` (the editor's slice setter and the tool's parameters). */
SliceParams clampSliceParams (const SliceParams& p);

/**
    Reads a JSON object of slice parameters under the project document's keys ("volume", "pan",
    "tune", "start_trim", "end_trim", "reverse", "fade_in", "fade_out", "gate", "decay"): absent
    keys keep the values of `base`, numbers are clamped as above. A key of the wrong type (a number
    key holding neither a number nor a boolean, a switch holding no boolean) or a non-object throws
    nlohmann::json::type_error, as the project restore expects.
*/
SliceParams sliceParamsFromJson (const nlohmann::json& object, const SliceParams& base = {});

/** The group's name as warnings print it ("pad", "bus", ...). */
std::string_view groupName (Group group) noexcept;
} // namespace qora::values
