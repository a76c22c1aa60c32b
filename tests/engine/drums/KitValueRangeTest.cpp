/*
 * Each case writes one value into pad 0 of a minimal kit.json and loads it. The test checks that
 * the field is clamped to its limit and that exactly one warning naming the key, the raw value and
 * the limit is logged. The in-range pan case must load unchanged and must log no warning
 * containing "ValueTable".
 */
#include "engine/drums/DrumKit.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using namespace qora;
using qora::test::LogCapture;
using qora::test::TempFolder;

// Each case writes one value into pad 0 of an otherwise empty kit.json and loads it.
TEST (KitValueRange, OutOfRangePadValuesAreClampedWithOneWarningNamingTheKey)
{
    struct Case
    {
        const char* pointer; // inside the pad object
        double raw;
        std::function<double (const PadParams&)> field;
        double expected;
        const char* warned; // "" when the value is in range
    };
    const Case cases[] = {
        { "/volume", 1e30, [] (const PadParams& p) { return p.volume; }, 1.0, "'volume' = 1e+30 clamped to 1" },
        { "/tune", -100, [] (const PadParams& p) { return p.tune; }, -24.0, "'tune' = -100 clamped to -24" },
        { "/midiNote", 300, [] (const PadParams& p) { return p.midiNote; }, 127.0, "'midiNote' = 300 clamped to 127" },
        { "/startTrim", -1, [] (const PadParams& p) { return p.startTrim; }, 0.0, "'startTrim' = -1 clamped to 0" },
        { "/endTrim", 5, [] (const PadParams& p) { return p.endTrim; }, 1.0, "'endTrim' = 5 clamped to 1" },
        { "/decay", 60, [] (const PadParams& p) { return p.decay; }, 4.0, "'decay' = 60 clamped to 4" },
        { "/compressor/ratio", 0, [] (const PadParams& p) { return p.compressor.ratio; }, 1.0, "'compressor.ratio' = 0 clamped to 1" },
        { "/compressor/threshold", 50, [] (const PadParams& p) { return p.compressor.threshold; }, 0.0, "'compressor.threshold' = 50" },
        { "/eq/lowShelf/freq", 1e9, [] (const PadParams& p) { return p.eq.lowShelf.freq; }, 20000.0, "'eq.lowShelf.freq' = 1000000000" },
        { "/eq/highShelf/q", 0, [] (const PadParams& p) { return p.eq.highShelf.q; }, (double) 0.1f, "'eq.highShelf.q' = 0 clamped" },
        { "/saturation/drive", 7, [] (const PadParams& p) { return p.saturation.drive; }, 1.0, "'saturation.drive' = 7" },
        { "/velFilter/maxCutoff", -5, [] (const PadParams& p) { return p.velFilter.maxCutoff; }, 10.0, "'velFilter.maxCutoff' = -5" },
        { "/pan", -0.5, [] (const PadParams& p) { return p.pan; }, -0.5, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pointer);
        // The starting document is {"pads":[{"index":0}]}.
        nlohmann::json doc = { { "pads", nlohmann::json::array ({ { { "index", 0 } } }) } };
        // For example "/pads/0/compressor/ratio". Writing through a JSON pointer creates the
        // nested objects the path needs.
        doc[nlohmann::json::json_pointer (std::string ("/pads/0") + c.pointer)] = c.raw;
        TempFolder tmp;
        const auto file = tmp.file ("kit.json");
        const auto text = doc.dump();
        file.replaceWithData (text.data(), text.size());

        DrumKit kit;
        LogCapture log;
        ASSERT_TRUE (kit.load (file));
        // Compared exactly: float fields widen to double, so the expected q is written as (double)
        // 0.1f.
        EXPECT_EQ (c.field (kit.getPad (0).getParams()), c.expected);
        // With no warning expected, the count of warnings that contain "ValueTable" must be zero.
        EXPECT_EQ (log.count (spdlog::level::warn, *c.warned != 0 ? c.warned : "ValueTable"), *c.warned != 0 ? 1 : 0);
    }
}
