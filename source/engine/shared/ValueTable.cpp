#include "ValueTable.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <cassert>
#include <cmath>
#include <string>

namespace qora::values
{
namespace
{
    using G = Group;
    using K = Kind;

    // clang-format off
    constexpr std::array table {
        // Pad values: the project's "drums" keys, and kit.json's names where they differ.
        ValueSpec { G::pad, "midi_note", "midiNote", 0, 127, 36, "note", K::integer },
        ValueSpec { G::pad, "volume", "", 0, 1, 1, "", K::real32 },
        ValueSpec { G::pad, "pan", "", -1, 1, 0, "", K::real32 },
        ValueSpec { G::pad, "tune", "", -24, 24, 0, "st", K::real32 },
        ValueSpec { G::pad, "decay", "", 0, 4, 0, "s", K::real32 },
        ValueSpec { G::pad, "start_trim", "startTrim", 0, 1, 0, "", K::real32 },
        ValueSpec { G::pad, "end_trim", "endTrim", 0, 1, 1, "", K::real32 },
        ValueSpec { G::pad, "choke_group", "", 0, 8, 0, "", K::integer },
        ValueSpec { G::pad, "polyphony", "", 0, 16, 0, "voices", K::integer },
        ValueSpec { G::pad, "send_a", "", 0, 1, 0, "", K::real32 },
        ValueSpec { G::pad, "send_b", "", 0, 1, 0, "", K::real32 },
        ValueSpec { G::pad, "output", "", 0, 16, 0, "", K::integer },
        ValueSpec { G::pad, "sat_drive", "saturation.drive", 0, 1, 0.5, "", K::real32 },
        ValueSpec { G::pad, "compressor.threshold", "", -60, 0, -12, "dB", K::real32 },
        ValueSpec { G::pad, "compressor.ratio", "", 1, 20, 4, ":1", K::real32 },
        ValueSpec { G::pad, "compressor.attack", "", 0, 1000, 5, "ms", K::real32 },
        ValueSpec { G::pad, "compressor.release", "", 0, 5000, 50, "ms", K::real32 },
        ValueSpec { G::pad, "compressor.makeup", "", -24, 24, 0, "dB", K::real32 },
        ValueSpec { G::pad, "eq.lowShelf.freq", "", 20, 20000, 80, "Hz", K::real32 },
        ValueSpec { G::pad, "eq.lowShelf.gain", "", -24, 24, 0, "dB", K::real32 },
        ValueSpec { G::pad, "eq.lowShelf.q", "", 0.1, 10, 0.707, "", K::real32 },
        ValueSpec { G::pad, "eq.midPeak.freq", "", 20, 20000, 1000, "Hz", K::real32 },
        ValueSpec { G::pad, "eq.midPeak.gain", "", -24, 24, 0, "dB", K::real32 },
        ValueSpec { G::pad, "eq.midPeak.q", "", 0.1, 10, 1, "", K::real32 },
        ValueSpec { G::pad, "eq.highShelf.freq", "", 20, 20000, 8000, "Hz", K::real32 },
        ValueSpec { G::pad, "eq.highShelf.gain", "", -24, 24, 0, "dB", K::real32 },
        ValueSpec { G::pad, "eq.highShelf.q", "", 0.1, 10, 0.707, "", K::real32 },
        ValueSpec { G::pad, "velFilter.baseCutoff", "", 10, 20000, 500, "Hz", K::real32 },
        ValueSpec { G::pad, "velFilter.maxCutoff", "", 10, 20000, 18000, "Hz", K::real32 },
        ValueSpec { G::pad, "velFilter.resonance", "", 0.1, 10, 0.707, "", K::real32 },

        // The drum bus.
        ValueSpec { G::bus, "rv_size", "", 0, 1, 0.55, "", K::real32 },
        ValueSpec { G::bus, "rv_damp", "", 0, 1, 0.35, "", K::real32 },
        ValueSpec { G::bus, "rv_mix", "", 0, 1, 1, "", K::real32 },
        ValueSpec { G::bus, "dly_time", "", 20, 1000, 375, "ms", K::real32 },
        ValueSpec { G::bus, "dly_fb", "", 0, 0.9, 0.42, "", K::real32 },
        ValueSpec { G::bus, "dly_mix", "", 0, 1, 1, "", K::real32 },

        // A slice's playback parameters.
        ValueSpec { G::slice, "volume", "", 0, 2, 1, "", K::real32 },
        ValueSpec { G::slice, "pan", "", -1, 1, 0, "", K::real32 },
        ValueSpec { G::slice, "tune", "", -12, 12, 0, "st", K::real32 },
        ValueSpec { G::slice, "start_trim", "", 0, 1, 0, "", K::real32 },
        ValueSpec { G::slice, "end_trim", "", 0, 1, 1, "", K::real32 },
        ValueSpec { G::slice, "fade_in", "", 0, 0.5, 0, "", K::real32 },
        ValueSpec { G::slice, "fade_out", "", 0, 0.5, 0, "", K::real32 },
        ValueSpec { G::slice, "decay", "", 0, 4, 0, "s", K::real32 },

        // The sequencer.
        ValueSpec { G::sequencer, "prob", "", 0, 1, 1, "", K::real32 },
        ValueSpec { G::sequencer, "cond", "", 0, 255, 0, "", K::integer },
        ValueSpec { G::sequencer, "groove_offsets", "", -0.5, 0.5, 0, "16th", K::real32 },
        ValueSpec { G::sequencer, "active_bank", "", 0, 3, 0, "", K::integer },

        // The project, and the tempo the loop was recorded at.
        ValueSpec { G::project, "bpm", "", 20, 999, 120, "BPM", K::real64 },
        ValueSpec { G::project, "numerator", "", 1, 32, 4, "", K::integer },
        ValueSpec { G::project, "denominator", "", 1, 32, 4, "", K::integer },
        ValueSpec { G::project, "sampleRate", "", 8000, 768000, 44100, "Hz", K::integer },
        ValueSpec { G::project, "original_bpm", "", 20, 999, 120, "BPM", K::real64 },

        // The slicer as a whole: the output its slices play on (0 = Main, n = Aux n).
        ValueSpec { G::slicer, "output", "", 0, 16, 0, "", K::integer },
    };
    // clang-format on

    // A float written widened to double may lie a rounding step beyond a bound that is not
    // representable as float; that is the bound itself, not a value to warn about.
    bool beyond (const ValueSpec& s, double raw, double bound, bool above)
    {
        if (above ? raw <= bound : raw >= bound)
            return false;
        if (s.kind == Kind::real32)
            return (float) raw != (float) bound;
        return true;
    }
} // namespace

std::span<const ValueSpec> all() noexcept { return table; }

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
    for (const auto& s : table)
        if (s.group == group && (s.key == key || (! s.altKey.empty() && s.altKey == key)))
            return &s;
    return nullptr;
}

const ValueSpec& spec (Group group, std::string_view key) noexcept
{
    static constexpr ValueSpec unknown { Group::pad, "?", "", 0, 1, 0, "", Kind::real32 };
    const auto* s = find (group, key);
    assert (s != nullptr);
    return s != nullptr ? *s : unknown;
}

namespace
{
    double clampNamed (const ValueSpec& s, std::string_view name, double raw, std::optional<double> fallback)
    {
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
    return clampNamed (spec (group, key), key, raw, fallback);
}

float clampFloat (Group group, std::string_view key, double raw) { return (float) clamp (group, key, raw); }

int clampInt (Group group, std::string_view key, double raw, std::optional<double> fallback)
{
    // Within the range (at most a few hundred thousand) the truncation cannot overflow.
    return (int) std::trunc (clamp (group, key, raw, fallback));
}

SliceParams clampSliceParams (const SliceParams& in)
{
    auto p = in;
    const auto c = [] (const char* key, float v) { return clampFloat (Group::slice, key, v); };
    p.volume = c ("volume", in.volume);
    p.pan = c ("pan", in.pan);
    p.tune = c ("tune", in.tune);
    p.startTrim = c ("start_trim", in.startTrim);
    p.endTrim = c ("end_trim", in.endTrim);
    p.fadeIn = c ("fade_in", in.fadeIn);
    p.fadeOut = c ("fade_out", in.fadeOut);
    p.decay = c ("decay", in.decay);
    return p;
}

SliceParams sliceParamsFromJson (const nlohmann::json& j, const SliceParams& base)
{
    using nlohmann::json;
    if (! j.is_object())
        throw json::type_error::create (302, std::string ("type must be object for a slice, but is ") + j.type_name(), &j);

    const auto number = [&j] (const char* key, float current) {
        const auto it = j.find (key);
        if (it == j.end())
            return current;
        // Like a float field of the project document: any number, or a boolean as 0 or 1.
        const double raw = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
        return clampFloat (Group::slice, key, raw);
    };
    const auto flag = [&j] (const char* key, bool current) {
        const auto it = j.find (key);
        return it == j.end() ? current : it->get<bool>();
    };

    SliceParams p = base;
    p.volume = number ("volume", base.volume);
    p.pan = number ("pan", base.pan);
    p.tune = number ("tune", base.tune);
    p.startTrim = number ("start_trim", base.startTrim);
    p.endTrim = number ("end_trim", base.endTrim);
    p.reverse = flag ("reverse", base.reverse);
    p.fadeIn = number ("fade_in", base.fadeIn);
    p.fadeOut = number ("fade_out", base.fadeOut);
    p.gate = flag ("gate", base.gate);
    p.decay = number ("decay", base.decay);
    return p;
}
} // namespace qora::values
