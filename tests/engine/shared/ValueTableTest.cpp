#include "engine/shared/ValueTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace qora;
using namespace qora::values;
using qora::test::LogCapture;

TEST (ValueTable, EveryKeyClampsAtBothEndsAndNonFiniteValuesTakeTheDefaultWithOneWarning)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ASSERT_GT (all().size(), 50u);

    for (const auto& s : all())
    {
        const std::string key (s.key);
        const std::string named = std::string (groupName (s.group)) + " '" + key + "'";
        SCOPED_TRACE (named);
        ASSERT_LT (s.min, s.max);
        ASSERT_GE (s.def, s.min);
        ASSERT_LE (s.def, s.max);

        const double span = s.max - s.min;
        struct Case
        {
            double raw;
            double expected;
            bool warns;
        };
        const Case cases[] = {
            { s.max + span + 1.0, s.max, true }, { 1e30, s.max, true },      { s.min - span - 1.0, s.min, true },
            { -1e30, s.min, true },              { nan, s.def, true },       { inf, s.def, true },
            { -inf, s.def, true },               { s.min, s.min, false },    { s.max, s.max, false },
            { s.min + span / 4.0, s.min + span / 4.0, false },
        };
        for (const auto& c : cases)
        {
            LogCapture log;
            const double out = clamp (s.group, s.key, c.raw);
            EXPECT_EQ (out, c.expected) << "raw " << c.raw;
            EXPECT_EQ (log.count (spdlog::level::warn, "ValueTable: " + named), c.warns ? 1 : 0) << "raw " << c.raw;
            EXPECT_EQ (log.count (spdlog::level::warn, ""), c.warns ? 1 : 0) << "raw " << c.raw;
        }

        // The kit.json name finds the same entry and is the name warned about.
        if (! s.altKey.empty())
        {
            EXPECT_EQ (find (s.group, s.altKey), &s);
            LogCapture log;
            EXPECT_EQ (clamp (s.group, s.altKey, 1e30), s.max);
            EXPECT_EQ (log.count (spdlog::level::warn, "'" + std::string (s.altKey) + "' = 1e+30 clamped to"), 1);
        }

        // A float that was stored at a bound and written widened reads back without a warning.
        if (s.kind == Kind::real32)
        {
            LogCapture log;
            EXPECT_EQ ((float) clamp (s, (double) (float) s.max), (float) s.max);
            EXPECT_EQ ((float) clamp (s, (double) (float) s.min), (float) s.min);
            EXPECT_EQ (log.count (spdlog::level::warn, ""), 0);
        }
        if (s.kind == Kind::integer)
        {
            EXPECT_EQ (std::trunc (s.def), s.def) << "an integer value with a fractional default";
        }
    }
}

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
    EXPECT_EQ (clamp (Group::slice, "volume", 1e30), 2.0);
    EXPECT_EQ (clamp (Group::pad, "volume", std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_TRUE (log.contains (spdlog::level::warn, "ValueTable: slice 'volume' = 1e+30 clamped to 2"));
    EXPECT_TRUE (log.contains (spdlog::level::warn, "ValueTable: pad 'volume' = nan is not finite; using the default 1"));

    // Integers truncate toward zero; a per-place default replaces a non-finite value.
    EXPECT_EQ (clampInt (Group::pad, "midi_note", 60.9), 60);
    EXPECT_EQ (clampInt (Group::pad, "midi_note", std::numeric_limits<double>::infinity(), 41.0), 41);
    EXPECT_EQ (clampInt (Group::sequencer, "cond", 1e12), 255);
}

TEST (ValueTable, SliceParamsFromJsonClampsNumbersKeepsAbsentKeysAndRejectsWrongTypes)
{
    SliceParams base;
    base.tune = 3.0f;
    base.gate = true;

    using J = nlohmann::json;
    struct Case
    {
        J doc;
        std::function<void (const SliceParams&)> check;
        const char* warned; // "" when no warning is expected
    };
    const Case cases[] = {
        { J::parse (R"({})"), [] (const SliceParams& p) { EXPECT_EQ (p.tune, 3.0f); EXPECT_TRUE (p.gate); }, "" },
        { J::parse (R"({"tune":-1e20})"), [] (const SliceParams& p) { EXPECT_EQ (p.tune, -12.0f); }, "'tune' = -1e+20 clamped to -12" },
        { J { { "volume", std::numeric_limits<double>::infinity() } }, [] (const SliceParams& p) { EXPECT_EQ (p.volume, 1.0f); }, "'volume' = inf is not finite" },
        { J::parse (R"({"fade_in":0.9,"fade_out":-1})"), [] (const SliceParams& p) { EXPECT_EQ (p.fadeIn, 0.5f); EXPECT_EQ (p.fadeOut, 0.0f); },
          "'fade_in' = 0.9 clamped to 0.5" },
        { J::parse (R"({"start_trim":2,"end_trim":true,"decay":100})"),
          [] (const SliceParams& p)
          {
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
        c.check (sliceParamsFromJson (c.doc, base));
        EXPECT_EQ (log.count (spdlog::level::warn, c.warned), *c.warned != 0 ? 1 : 0);
    }

    for (const char* wrong : { R"({"tune":"12"})", R"({"gate":1})", R"([1])", R"({"volume":null})" })
        EXPECT_THROW (sliceParamsFromJson (nlohmann::json::parse (wrong)), nlohmann::json::type_error) << wrong;

    // The record form used by the editor's setter clamps the same way.
    SliceParams wild;
    wild.volume = 9.0f;
    wild.tune = std::numeric_limits<float>::quiet_NaN();
    wild.endTrim = -3.0f;
    const auto p = clampSliceParams (wild);
    EXPECT_EQ (p.volume, 2.0f);
    EXPECT_EQ (p.tune, 0.0f);
    EXPECT_EQ (p.endTrim, 0.0f);
}
