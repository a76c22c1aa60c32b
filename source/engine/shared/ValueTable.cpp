/*
 * Builds a table, once per process, of every numeric value spec: the record field lists plus the
 * project and slicer specs. Entries are looked up by group and key. All clamping goes through
 * clampNamed. Non-finite input becomes the fallback or the default, and input outside the range
 * becomes the nearer bound. Each replacement logs a warning unless the overshoot is only float
 * rounding at the bound. The integer variants truncate the clamped double toward zero.
 */
#include "ValueTable.h"

#include "engine/drums/PadFields.h"
#include "engine/slicer/SliceFields.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <vector>
#include <cmath>
#include <string>

namespace qora::values
{
namespace
{
    /** The numeric values of every record's field list, and the project's and the slicer's. */
    std::vector<ValueSpec> collect()
    {
        std::vector<ValueSpec> out;
        // Flags, words and text carry no range, so only number kinds are copied.
        const auto numbers = [&out] (const auto& list) {
            for (const auto& f : list)
                if (isNumber (f.spec.kind))
                    out.push_back (f.spec);
        };
        numbers (padFields::list);
        numbers (busFields::list);
        numbers (sliceFields::list);
        numbers (stepFields::list);
        // grooveOffsets and activeBank belong to Group::sequencer, not Group::slicer, so find must
        // be asked with that group.
        for (const auto& s : { slicer::grooveOffsets, slicer::activeBank, project::bpm, project::numerator, project::denominator,
                               project::sampleRate, project::originalBpm, slicer::output })
            out.push_back (s);
        return out;
    }

    // A float written widened to double may lie a rounding step beyond a bound that is not
    // representable as float; that is the bound itself, not a value to warn about.
    bool beyond (const ValueSpec& s, double raw, double bound, bool above)
    {
        if (above ? raw <= bound : raw >= bound)
            return false;
        // Example: a float spec with max 0.1 whose stored value reads back as the double
        // 0.10000000149 compares equal once both are narrowed to float, so no warning is logged.
        if (s.kind == Kind::real32)
            return (float) raw != (float) bound;
        return true;
    }
} // namespace

std::span<const ValueSpec> all() noexcept
{
    // A function-local static is initialised once, thread-safely, on first use, and the returned
    // span stays valid for the program's life.
    static const std::vector<ValueSpec> table = collect();
    return table;
}

std::string_view groupName (Group group) noexcept
{
    switch (group)
    {
        case Group::pad: return "pad";
        case Group::bus: return "bus";
        case Group::slice: return "slice";
        case Group::sequencer: return "sequencer";
        case Group::project: return "project";
        case Group::slicer: return "slicer";
    }
    return "?";
}

const ValueSpec* find (Group group, std::string_view key) noexcept
{
    // Linear scan; the first entry in table order whose group matches and whose key or kit.json
    // name equals key is returned.
    for (const auto& s : all())
        if (s.group == group && (s.key == key || (! s.altKey.empty() && s.altKey == key)))
            return &s;
    return nullptr;
}

namespace
{
    double clampNamed (const ValueSpec& s, std::string_view name, double raw, std::optional<double> fallback)
    {
        // NaN or infinity is not clamped; a fallback from the caller takes precedence over the
        // spec's default.
        if (! std::isfinite (raw))
        {
            const double def = fallback.value_or (s.def);
            spdlog::warn ("ValueTable: {} '{}' = {} is not finite; using the default {}", groupName (s.group), name, raw, def);
            return def;
        }
        if (raw > s.max || raw < s.min)
        {
            const bool above = raw > s.max;
            const double bound = above ? s.max : s.min;
            if (beyond (s, raw, bound, above))
                spdlog::warn ("ValueTable: {} '{}' = {} clamped to {}", groupName (s.group), name, raw, bound);
            // The bound is returned even when the warning was suppressed.
            return bound;
        }
        return raw;
    }
} // namespace

double clamp (const ValueSpec& s, double raw, std::optional<double> fallback)
{
    return clampNamed (s, s.key, raw, fallback);
}

double clamp (Group group, std::string_view key, double raw, std::optional<double> fallback)
{
    if (const auto* s = find (group, key))
        return clampNamed (*s, key, raw, fallback);
    spdlog::error ("ValueTable: no {} value '{}'", groupName (group), key);
    // With an unknown key, raw passes through unclamped unless a fallback is given.
    return fallback.value_or (raw);
}

int clampInt (const ValueSpec& spec, double raw)
{
    // Within the range (at most a few hundred thousand) the truncation cannot overflow.
    return (int) std::trunc (clamp (spec, raw));
}

int clampInt (Group group, std::string_view key, double raw, std::optional<double> fallback)
{
    // Truncation toward zero: 2.9 gives 2 and -2.9 gives -2.
    return (int) std::trunc (clamp (group, key, raw, fallback));
}

} // namespace qora::values
