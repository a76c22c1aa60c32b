/*
 * Pins the value table (each settable value's key, alternate key, range, default, unit and kind)
 * against a copy written out here, then checks how clamp and clampInt treat out-of-range and
 * non-finite input and what they log. It also checks that fields::read fills SliceParams from JSON
 * and that fields::clamped clamps a record. Warnings are observed through LogCapture, whose count
 * matches a substring, so "" counts every warning.
 */
#include "engine/shared/ValueTable.h"
#include "engine/slicer/SliceFields.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string>

using namespace qora;
using namespace qora::values;
using qora::test::LogCapture;

namespace
{
/** A "slice_params" element read over `base` (the project document's strict reading). */
SliceParams readSlice (const nlohmann::json& doc, SliceParams base)
{
    // Keys missing from `doc` leave the matching fields of `base` as they were, so the result is
    // the base overlaid with what the document holds.
    fields::read (doc, base, sliceFields::list, fields::Form::project);
    return base;
}

/**
    Every value a user or a file can set, as the documents and the editor define them: the
    project document's key (and kit.json's name where it differs), the range, the default and
    the unit. Written out here on purpose, apart from the table the code reads, so a changed
    range or default in the code shows here.
*/
struct Documented
{
    Group group;
    const char* key;
    // Empty when kit.json uses the same name as the project document.
    const char* altKey;
    double min, max, def;
    // Empty when the value has no unit.
    const char* unit;
    // Which numeric form the value is stored in: integer, 32-bit float or 64-bit float.
    Kind kind;
};

// clang-format off
const Documented documented[] = {
    // A drum pad: the project's "drums" keys; kit.json's names where they differ.
    { Group::pad, "midi_note", "midiNote", 0, 127, 36, "note", Kind::integer },
    { Group::pad, "volume", "", 0, 1, 1, "", Kind::real32 },
    { Group::pad, "pan", "", -1, 1, 0, "", Kind::real32 },
    { Group::pad, "tune", "", -24, 24, 0, "st", Kind::real32 },
    { Group::pad, "decay", "", 0, 4, 0, "s", Kind::real32 },
    { Group::pad, "start_trim", "startTrim", 0, 1, 0, "", Kind::real32 },
    { Group::pad, "end_trim", "endTrim", 0, 1, 1, "", Kind::real32 },
    { Group::pad, "choke_group", "chokeGroup", 0, 8, 0, "", Kind::integer },
    { Group::pad, "polyphony", "", 0, 16, 0, "voices", Kind::integer },
    { Group::pad, "send_a", "", 0, 1, 0, "", Kind::real32 },
    { Group::pad, "send_b", "", 0, 1, 0, "", Kind::real32 },
    { Group::pad, "output", "", 0, 16, 0, "", Kind::integer },
    { Group::pad, "sat_drive", "saturation.drive", 0, 1, 0.5, "", Kind::real32 },
    { Group::pad, "compressor.threshold", "", -60, 0, -12, "dB", Kind::real32 },
    { Group::pad, "compressor.ratio", "", 1, 20, 4, ":1", Kind::real32 },
    { Group::pad, "compressor.attack", "", 0, 1000, 5, "ms", Kind::real32 },
    { Group::pad, "compressor.release", "", 0, 5000, 50, "ms", Kind::real32 },
    { Group::pad, "compressor.makeup", "", -24, 24, 0, "dB", Kind::real32 },
    { Group::pad, "eq.lowShelf.freq", "", 20, 20000, 80, "Hz", Kind::real32 },
    { Group::pad, "eq.lowShelf.gain", "", -24, 24, 0, "dB", Kind::real32 },
    { Group::pad, "eq.lowShelf.q", "", 0.1, 10, 0.707, "", Kind::real32 },
    { Group::pad, "eq.midPeak.freq", "", 20, 20000, 1000, "Hz", Kind::real32 },
    { Group::pad, "eq.midPeak.gain", "", -24, 24, 0, "dB", Kind::real32 },
    { Group::pad, "eq.midPeak.q", "", 0.1, 10, 1, "", Kind::real32 },
    { Group::pad, "eq.highShelf.freq", "", 20, 20000, 8000, "Hz", Kind::real32 },
    { Group::pad, "eq.highShelf.gain", "", -24, 24, 0, "dB", Kind::real32 },
    { Group::pad, "eq.highShelf.q", "", 0.1, 10, 0.707, "", Kind::real32 },
    { Group::pad, "velFilter.baseCutoff", "", 10, 20000, 500, "Hz", Kind::real32 },
    { Group::pad, "velFilter.maxCutoff", "", 10, 20000, 18000, "Hz", Kind::real32 },
    { Group::pad, "velFilter.resonance", "", 0.1, 10, 0.707, "", Kind::real32 },
    // The drum bus.
    { Group::bus, "rv_size", "", 0, 1, 0.55, "", Kind::real32 },
    { Group::bus, "rv_damp", "", 0, 1, 0.35, "", Kind::real32 },
    { Group::bus, "rv_mix", "", 0, 1, 1, "", Kind::real32 },
    { Group::bus, "dly_time", "", 20, 1000, 375, "ms", Kind::real32 },
    { Group::bus, "dly_fb", "", 0, 0.9, 0.42, "", Kind::real32 },
    { Group::bus, "dly_mix", "", 0, 1, 1, "", Kind::real32 },
    // A slice's playback parameters.
    { Group::slice, "volume", "", 0, 2, 1, "", Kind::real32 },
    { Group::slice, "pan", "", -1, 1, 0, "", Kind::real32 },
    { Group::slice, "tune", "", -12, 12, 0, "st", Kind::real32 },
    { Group::slice, "start_trim", "", 0, 1, 0, "", Kind::real32 },
    { Group::slice, "end_trim", "", 0, 1, 1, "", Kind::real32 },
    { Group::slice, "fade_in", "", 0, 0.5, 0, "", Kind::real32 },
    { Group::slice, "fade_out", "", 0, 0.5, 0, "", Kind::real32 },
    { Group::slice, "decay", "", 0, 4, 0, "s", Kind::real32 },
    // The sequencer.
    { Group::sequencer, "prob", "", 0, 1, 1, "", Kind::real32 },
    { Group::sequencer, "cond", "", 0, 255, 0, "", Kind::integer },
    { Group::sequencer, "groove_offsets", "", -0.5, 0.5, 0, "16th", Kind::real32 },
    { Group::sequencer, "active_bank", "", 0, 3, 0, "", Kind::integer },
    // The project, and the tempo the loop was recorded at.
    { Group::project, "bpm", "", 20, 999, 120, "BPM", Kind::real64 },
    { Group::project, "numerator", "", 1, 32, 4, "", Kind::integer },
    { Group::project, "denominator", "", 1, 32, 4, "", Kind::integer },
    { Group::project, "sampleRate", "", 8000, 768000, 44100, "Hz", Kind::integer },
    { Group::project, "original_bpm", "", 20, 999, 120, "BPM", Kind::real64 },
    { Group::slicer, "output", "", 0, 16, 0, "", Kind::integer },
};
// clang-format on
} // namespace

// Equal sizes plus every documented key being found, together with the per-group uniqueness
// checked below, mean the code's table holds exactly these entries.
TEST (ValueTable, EveryEntryHasItsDocumentedKeyRangeDefaultAndUnit)
{
    EXPECT_EQ (all().size(), std::size (documented)) << "an entry was added or removed";
    for (const auto& d : documented)
    {
        SCOPED_TRACE (std::string (groupName (d.group)) + " '" + d.key + "'");
        const auto* s = find (d.group, d.key);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->altKey, d.altKey);
        EXPECT_EQ (s->min, d.min);
        EXPECT_EQ (s->max, d.max);
        EXPECT_EQ (s->def, d.def);
        EXPECT_EQ (s->unit, d.unit);
        EXPECT_EQ (s->kind, d.kind);
        // An alternate name must resolve to the very same entry (pointer equality), not to a copy
        // with equal fields.
        if (*d.altKey != 0)
        {
            EXPECT_EQ (find (d.group, d.altKey), s);
        }
    }
}

// Every entry gets ten raw values. Values past either bound clamp to that bound with one warning.
// NaN and ±infinity take the default with one warning. The bounds themselves and a point a quarter
// into the range pass unchanged and silently.
TEST (ValueTable, EveryKeyClampsAtBothEndsAndNonFiniteValuesTakeTheDefaultWithOneWarning)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const auto& d : documented)
    {
        const std::string named = std::string (groupName (d.group)) + " '" + d.key + "'";
        SCOPED_TRACE (named);
        const auto* s = find (d.group, d.key);
        ASSERT_NE (s, nullptr);

        // For pad "tune" (-24..24) the span is 48, so the raw values 73 and -73 clamp to 24 and
        // -24, and the quarter point -12 passes through.
        const double span = d.max - d.min;
        struct Case
        {
            double raw;
            double expected;
            bool warns;
        };
        const Case cases[] = {
            { d.max + span + 1.0, d.max, true }, { 1e30, d.max, true },      { d.min - span - 1.0, d.min, true },
            { -1e30, d.min, true },              { nan, d.def, true },       { inf, d.def, true },
            { -inf, d.def, true },               { d.min, d.min, false },    { d.max, d.max, false },
            { d.min + span / 4.0, d.min + span / 4.0, false },
        };
        for (const auto& c : cases)
        {
            LogCapture log;
            const double out = clamp (d.group, d.key, c.raw);
            EXPECT_EQ (out, c.expected) << "raw " << c.raw;
            // The first count checks that the warning names the group and key ("ValueTable: pad
            // 'tune'"). The second counts all warnings, so exactly one line is logged, or none.
            EXPECT_EQ (log.count (spdlog::level::warn, "ValueTable: " + named), c.warns ? 1 : 0) << "raw " << c.raw;
            EXPECT_EQ (log.count (spdlog::level::warn, ""), c.warns ? 1 : 0) << "raw " << c.raw;
        }

        // The kit.json name finds the same entry and is the name warned about.
        if (*d.altKey != 0)
        {
            LogCapture log;
            EXPECT_EQ (clamp (d.group, d.altKey, 1e30), d.max);
            // The message names the kit.json key and prints the value as 1e+30.
            EXPECT_EQ (log.count (spdlog::level::warn, "'" + std::string (d.altKey) + "' = 1e+30 clamped to"), 1);
        }

        // A float that was stored at a bound and written widened reads back without a warning.
        if (d.kind == Kind::real32)
        {
            LogCapture log;
            // A bound such as 0.707 becomes a slightly different double once rounded to float and
            // widened back. Clamping that value must not warn, and must give back a value that
            // narrows to the same float.
            EXPECT_EQ ((float) clamp (*s, (double) (float) d.max), (float) d.max);
            EXPECT_EQ ((float) clamp (*s, (double) (float) d.min), (float) d.min);
            EXPECT_EQ (log.count (spdlog::level::warn, ""), 0);
        }
    }
}

// Keys and alternate keys share one namespace per group, so "volume" may appear under both pad and
// slice but only once in each.
TEST (ValueTable, KeysAreUniqueWithinAGroupAndTheWarningShowsValueAndBound)
{
    std::set<std::pair<int, std::string_view>> seen;
    for (const auto& s : all())
    {
        EXPECT_TRUE (seen.insert ({ (int) s.group, s.key }).second) << s.key;
        if (! s.altKey.empty())
        {
            EXPECT_TRUE (seen.insert ({ (int) s.group, s.altKey }).second) << s.altKey;
        }
    }

    LogCapture log;
    // The same key resolves by group: slice volume has a maximum of 2, while pad volume has a
    // default of 1.
    EXPECT_EQ (clamp (Group::slice, "volume", 1e30), 2.0);
    EXPECT_EQ (clamp (Group::pad, "volume", std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_TRUE (log.contains (spdlog::level::warn, "ValueTable: slice 'volume' = 1e+30 clamped to 2"));
    EXPECT_TRUE (log.contains (spdlog::level::warn, "ValueTable: pad 'volume' = nan is not finite; using the default 1"));

    // Integers truncate toward zero; a per-place default replaces a non-finite value.
    EXPECT_EQ (clampInt (Group::pad, "midi_note", 60.9), 60);
    // The optional last argument replaces the table default of 36 for a non-finite value, so
    // infinity gives 41.
    EXPECT_EQ (clampInt (Group::pad, "midi_note", std::numeric_limits<double>::infinity(), 41.0), 41);
    // 1e12, far outside the int range, comes back as cond's maximum of 255.
    EXPECT_EQ (clampInt (Group::sequencer, "cond", 1e12), 255);
}

// Numbers are clamped, booleans are read as they stand, absent keys keep the base, and a JSON type
// that cannot be read throws nlohmann::json::type_error.
TEST (ValueTable, SliceParamsFromJsonClampsNumbersKeepsAbsentKeysAndRejectsWrongTypes)
{
    SliceParams base;
    // Tune and gate are set away from their defaults so the empty document can show that absent
    // keys keep the base values.
    base.tune = 3.0f;
    base.gate = true;

    using J = nlohmann::json;
    struct Case
    {
        J doc;
        std::function<void (const SliceParams&)> check;
        const char* warned; // "" when no warning is expected
    };
    // Each case gives a document, checks on the result, and the one warning text expected.
    const Case cases[] = {
        { J::parse (R"({})"), [] (const SliceParams& p) { EXPECT_EQ (p.tune, 3.0f); EXPECT_TRUE (p.gate); }, "" },
        { J::parse (R"({"tune":-1e20})"), [] (const SliceParams& p) { EXPECT_EQ (p.tune, -12.0f); }, "'tune' = -1e+20 clamped to -12" },
        { J { { "volume", std::numeric_limits<double>::infinity() } }, [] (const SliceParams& p) { EXPECT_EQ (p.volume, 1.0f); }, "'volume' = inf is not finite" },
        { J::parse (R"({"fade_in":0.9,"fade_out":-1})"), [] (const SliceParams& p) { EXPECT_EQ (p.fadeIn, 0.5f); EXPECT_EQ (p.fadeOut, 0.0f); },
          "'fade_in' = 0.9 clamped to 0.5" },
        { J::parse (R"({"start_trim":2,"end_trim":true,"decay":100})"),
          [] (const SliceParams& p)
          {
              // start_trim 2 clamps to 1, and the boolean end_trim reads as 1 without throwing.
              // Only the decay warning is counted below, because the count matches only that text.
              EXPECT_EQ (p.startTrim, 1.0f);
              EXPECT_EQ (p.endTrim, 1.0f);
              EXPECT_EQ (p.decay, 4.0f);
          },
          "'decay' = 100 clamped to 4" },
        { J::parse (R"({"pan":-0.25,"reverse":true,"gate":false})"),
          [] (const SliceParams& p)
          {
              EXPECT_EQ (p.pan, -0.25f);
              EXPECT_TRUE (p.reverse);
              EXPECT_FALSE (p.gate);
          },
          "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.doc.dump());
        LogCapture log;
        c.check (readSlice (c.doc, base));
        // With "" the count covers every warning, so the cases expecting none prove that nothing
        // was logged at all.
        EXPECT_EQ (log.count (spdlog::level::warn, c.warned), *c.warned != 0 ? 1 : 0);
    }

    // These throw: a string where a number belongs, a number where a bool belongs, an array as the
    // document, and null for a number.
    for (const char* wrong : { R"({"tune":"12"})", R"({"gate":1})", R"([1])", R"({"volume":null})" })
        EXPECT_THROW (readSlice (nlohmann::json::parse (wrong), {}), nlohmann::json::type_error) << wrong;

    // The record form used by the editor's setter clamps the same way.
    SliceParams wild;
    wild.volume = 9.0f;
    // A NaN tune takes its default of 0, while volume 9 and endTrim -3 clamp to 2 and 0.
    wild.tune = std::numeric_limits<float>::quiet_NaN();
    wild.endTrim = -3.0f;
    const auto p = fields::clamped (wild, sliceFields::list);
    EXPECT_EQ (p.volume, 2.0f);
    EXPECT_EQ (p.tune, 0.0f);
    EXPECT_EQ (p.endTrim, 0.0f);
}
