#pragma once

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
    flag,    // a switch (JSON boolean); def 0 or 1
    word,    // one of an enumeration's words; def is the index of the default word
    text,    // a string
};

/** The kinds the value table ranges and clamps (numbers); switches, words and text it does not. */
constexpr bool isNumber (Kind k) noexcept { return k == Kind::real32 || k == Kind::real64 || k == Kind::integer; }

/**
    One value a user or a file can set: its key, range, default and unit. `key` is the name the
    project document uses; `altKey`, when set, is the name kit.json uses for the same value.
    Nested values are named by their path ("compressor.ratio", "eq.lowShelf.freq").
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

/**
    The project's values and the slicer's as a whole, whose records the plug-in declares (its
    state document); engines and tools read their ranges as well. The values of pads, the bus,
    slices and steps are declared with their records' fields (PadFields.h, SliceFields.h).
*/
namespace project
{
    inline constexpr ValueSpec name { Group::project, "name", "", 0, 0, 0, "", Kind::text };
    inline constexpr ValueSpec bpm { Group::project, "bpm", "", 20, 999, 120, "BPM", Kind::real64 };
    inline constexpr ValueSpec numerator { Group::project, "numerator", "", 1, 32, 4, "", Kind::integer };
    inline constexpr ValueSpec denominator { Group::project, "denominator", "", 1, 32, 4, "", Kind::integer };
    inline constexpr ValueSpec sampleRate { Group::project, "sampleRate", "", 8000, 768000, 44100, "Hz", Kind::integer };
    /** The tempo the loop was recorded at. */
    inline constexpr ValueSpec originalBpm { Group::project, "original_bpm", "", 20, 999, 120, "BPM", Kind::real64 };
} // namespace project
namespace slicer
{
    /** The output the slices play on: 0 = Main, n = Aux n. */
    inline constexpr ValueSpec output { Group::slicer, "output", "", 0, 16, 0, "", Kind::integer };
    inline constexpr ValueSpec grooveOffsets { Group::sequencer, "groove_offsets", "", -0.5, 0.5, 0, "16th", Kind::real32 };
    inline constexpr ValueSpec activeBank { Group::sequencer, "active_bank", "", 0, 3, 0, "", Kind::integer };
} // namespace slicer

/** Every numeric value (of every record). */
std::span<const ValueSpec> all() noexcept;

/** The entry for `key` (or its kit.json name) in `group`, or nullptr. */
const ValueSpec* find (Group group, std::string_view key) noexcept;

/**
    The value a reader stores for `raw`: within min..max it is returned as it is, outside it is
    clamped to the nearer end, and a non-finite value takes the default (or `fallback` when given,
    for values whose default depends on where they are, such as a pad's note). Each clamp or
    replacement logs one warning naming the group, the key and the value. Never call it on the
    audio thread (it logs).
*/
double clamp (const ValueSpec& spec, double raw, std::optional<double> fallback = std::nullopt);
/** The same by key (an unknown key is logged as an error and changes nothing). */
double clamp (Group group, std::string_view key, double raw, std::optional<double> fallback = std::nullopt);
/** An integer value clamped as above, fractions truncated toward zero. */
int clampInt (const ValueSpec& spec, double raw);
int clampInt (Group group, std::string_view key, double raw, std::optional<double> fallback = std::nullopt);

/** The group's name as warnings print it ("pad", "bus", ...). */
std::string_view groupName (Group group) noexcept;
} // namespace qora::values
