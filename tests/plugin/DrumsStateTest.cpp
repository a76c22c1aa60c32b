/*
 * Tests how QoraPlugin saves its drum state as JSON and restores it: sixteen pad objects under
 * "drums" and the effect bus under "bus". saveText and restoreText drive each round trip. A
 * successful restore sets stateRestored, which tests either read or exchange back to false. The
 * tests cover fresh defaults, byte-exact round trips, malformed layers that lose only their range,
 * clamping and defaulting of bus values, the rules for "files" entries, and type errors that abort
 * the whole restore before anything is applied.
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qora::QoraPlugin;
using qora::test::restoreText;
using qora::test::saveText;

namespace
{
juce::File sampleFile (const qora::test::TempFolder& tmp, const char* name)
{
    auto f = tmp.file (juce::String::fromUTF8 (name));
    // 2000 mono frames at 44.1 kHz is about 45 ms of a 220 Hz sine.
    qora::test::writeWav (f, qora::test::makeSine (1, 2000, 44100.0, 220.0), 44100.0);
    return f;
}
} // namespace

TEST (DrumsState, FreshInstanceWritesSixteenPadsAndTheBusDefaults)
{
    QoraPlugin p;
    p.prepareToPlay (44100.0, 256);
    const auto doc = nlohmann::json::parse (saveText (p));
    ASSERT_EQ (doc["drums"].size(), 16u);
    for (int i = 0; i < 16; ++i)
    {
        const auto& pad = doc["drums"][(size_t) i];
        EXPECT_EQ (pad["midi_note"], 36 + i);
        EXPECT_EQ (pad["files"], nlohmann::json::array());
        EXPECT_EQ (pad["sat_drive"], 0.5);
        EXPECT_EQ (pad["output"], 0);
        EXPECT_EQ (pad.size(), 27u); // the 19 short keys and the 8 kit.json-form settings
        EXPECT_EQ (pad["playbackMode"], "oneshot");
    }
    // The bus keeps floats, so the saved number is 0.55f widened to double, which differs from the
    // literal 0.55.
    EXPECT_EQ (doc["bus"]["rv_size"], (double) 0.55f);
    EXPECT_EQ (doc["bus"]["dly_time"], 375.0);
    EXPECT_EQ (doc["bus"]["dly_fb"], (double) 0.42f);
    // The six keys are rv_size, rv_damp, rv_mix, dly_time, dly_fb and dly_mix.
    EXPECT_EQ (doc["bus"].size(), 6u);
}

TEST (DrumsState, RoundTripIsByteForByteWithSamplesAndValues)
{
    qora::test::TempFolder tmp;
    // The non-ASCII name checks that UTF-8 paths survive; the find on the raw text below shows
    // they are written unescaped.
    const auto a = sampleFile (tmp, "Grüße a.wav");
    const auto b = sampleFile (tmp, "b.wav");
    nlohmann::json doc = nlohmann::json::parse (R"({"bus":{"dly_fb":0.3,"dly_mix":0.6,"dly_time":250,"rv_damp":0.1,"rv_mix":0.2,"rv_size":0.9},
        "drums":[{"volume":0.1,"pan":-0.25,"tune":3.5,"decay":0.2,"start_trim":0.1,"end_trim":0.9,"muted":true,"soloed":true,
                  "choke_group":2,"polyphony":1,"send_a":0.3,"send_b":0.7,"comp_on":true,"eq_on":true,"sat_on":true,"sat_drive":0.8}]})");
    doc["drums"][0]["files"] = { a.getFullPathName().toStdString(), b.getFullPathName().toStdString() };
    // Layers are listed loudest first: slot 0 gets 90–127 and slot 1 gets 1–89, as checked at the
    // end.
    doc["drums"][0]["layers"] = nlohmann::json::parse (R"([{"velHi":127,"velLo":90},{"velHi":89,"velLo":1}])");

    QoraPlugin first;
    restoreText (first, doc.dump());
    // exchange both checks the flag and resets it to false for the next restore.
    ASSERT_TRUE (first.stateRestored.exchange (false));
    const auto text = saveText (first);
    const auto saved = nlohmann::json::parse (text);
    EXPECT_EQ (saved["drums"][0]["files"], doc["drums"][0]["files"]);
    EXPECT_EQ (saved["drums"][0]["layers"], doc["drums"][0]["layers"]);
    EXPECT_EQ (saved["drums"][0]["volume"], (double) 0.1f);
    EXPECT_EQ (saved["drums"][0]["midi_note"], 36);
    EXPECT_EQ (saved["drums"][1]["midi_note"], 38); // untouched pad: the kit's table note until prepare
    EXPECT_EQ (saved["bus"]["dly_time"], 250.0);
    EXPECT_NE (text.find ("Grüße a.wav"), std::string::npos);

    QoraPlugin second;
    restoreText (second, text);
    // Restoring the saved text and saving again must give identical bytes, not just equal values.
    EXPECT_EQ (saveText (second), text);
    const auto pad = second.drumEngine.kit.getPad (0).getParams();
    EXPECT_EQ (pad.chokeGroup, 2);
    EXPECT_EQ (pad.polyphony, 1);
    EXPECT_TRUE (pad.saturation.enabled);
    EXPECT_EQ (second.drumEngine.kit.getPad (0).getSampleCount(), 2);
    EXPECT_EQ (second.drumEngine.kit.getPad (0).getSlotLayer (1), (qora::VelocityRange { 1, 89 }));
}

TEST (DrumsState, MalformedLayersOnlyLoseTheirRangeAndTheRestoreGoesOn)
{
    qora::test::TempFolder tmp;
    const auto a = sampleFile (tmp, "a.wav");
    const auto b = sampleFile (tmp, "b.wav");
    struct Case
    {
        const char* layers;
        qora::VelocityRange first, second;
        const char* warning;
    };
    // null gives no warning and leaves default ranges. A string is rejected as a whole. An
    // inverted range (10 > 5) loses only the first slot's range, so the second keeps {6, 127}. A
    // layer without velHi also loses its range.
    const Case cases[] {
        { "null", {}, {}, "" },
        { R"("loud")", {}, {}, "QoraPlugin: 'drums[0].layers' is not an array" },
        { R"([{"velLo":10,"velHi":5},{"velLo":6,"velHi":127}])", {}, { 6, 127 }, "QoraPlugin: 'drums[0].layers[0]'" },
        { R"([{"velLo":1}])", {}, {}, "QoraPlugin: 'drums[0].layers[0]'" },
    };
    for (const auto& c : cases)
    {
        auto doc = nlohmann::json::parse (std::string (R"({"drums":[{"volume":0.5,"layers":)") + c.layers + "}]}");
        doc["drums"][0]["files"] = { a.getFullPathName().toStdString(), b.getFullPathName().toStdString() };
        QoraPlugin p;
        qora::test::LogCapture log;
        restoreText (p, doc.dump());
        // However bad the layers are, the restore itself still succeeds and both files load.
        EXPECT_TRUE (p.stateRestored.load()) << c.layers;
        const auto& pad = p.drumEngine.kit.getPad (0);
        ASSERT_EQ (pad.getSampleCount(), 2) << c.layers;
        EXPECT_EQ (pad.getSlotLayer (0), c.first) << c.layers;
        EXPECT_EQ (pad.getSlotLayer (1), c.second) << c.layers;
        // An empty warning means no log check, as in the null case.
        if (*c.warning != 0)
        {
            EXPECT_TRUE (log.contains (spdlog::level::warn, c.warning)) << c.layers;
        }
    }
}

TEST (DrumsState, BusValuesAreClampedAndDefaulted)
{
    QoraPlugin p;
    // 5 ms is clamped up to 20, 1.5 down to 0.9 and -1 up to 0; true reads as 1. The absent
    // rv_damp and dly_mix take their defaults of 0.35 and 1.0.
    restoreText (p, R"({"bus":{"dly_time":5,"dly_fb":1.5,"rv_mix":-1,"rv_size":true}})");
    EXPECT_EQ (p.drumEngine.dlyTime.load(), 20.0f);
    EXPECT_EQ (p.drumEngine.dlyFb.load(), 0.9f);
    EXPECT_EQ (p.drumEngine.rvMix.load(), 0.0f);
    EXPECT_EQ (p.drumEngine.rvSize.load(), 1.0f); // booleans count as numbers
    EXPECT_EQ (p.drumEngine.rvDamp.load(), 0.35f);
    EXPECT_EQ (p.drumEngine.dlyMix.load(), 1.0f);

    // A restore resets bus fields it does not name: dlyFb returns to 0.42 instead of keeping the
    // 0.9 from the previous restore.
    restoreText (p, R"({"bus":{"dly_time":5000}})");
    EXPECT_EQ (p.drumEngine.dlyTime.load(), 1000.0f);
    EXPECT_EQ (p.drumEngine.dlyFb.load(), 0.42f);
}

TEST (DrumsState, FilesRulesEmptyFirstMissingAndNull)
{
    qora::test::TempFolder tmp;
    const auto keep = sampleFile (tmp, "keep.wav");
    const auto extra = sampleFile (tmp, "extra.wav");
    QoraPlugin p;
    // Pads 0 to 2 start with a sample, so the restore can be seen keeping or dropping them.
    ASSERT_TRUE (p.drumEngine.kit.loadSample (0, keep));
    ASSERT_TRUE (p.drumEngine.kit.loadSample (1, keep));
    ASSERT_TRUE (p.drumEngine.kit.loadSample (2, keep));

    nlohmann::json doc;
    doc["drums"] = nlohmann::json::array ({
        { { "files", { "", extra.getFullPathName().toStdString() } } },     // no first sample, one variation added
        { { "files", { tmp.file ("gone.wav").getFullPathName().toStdString() } } }, // missing: remembered, old samples go
        { { "files", nullptr } },                                             // null: keeps its samples
    });
    restoreText (p, doc.dump());
    ASSERT_TRUE (p.stateRestored.exchange (false));
    auto& kit = p.drumEngine.kit;
    // Pad 0's empty first entry keeps "keep" in slot 0, and "extra" is added after it.
    EXPECT_EQ (kit.getPad (0).getSampleCount(), 2);
    EXPECT_EQ (kit.getPad (0).getSampleName (0), "keep");
    EXPECT_EQ (kit.getPad (0).getSampleName (1), "extra");
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 0);
    ASSERT_EQ (kit.getPad (1).getMissingFiles().size(), 1u);
    EXPECT_EQ (kit.getPad (1).getMissingFiles()[0], tmp.file ("gone.wav"));
    EXPECT_EQ (kit.getPad (2).getSampleCount(), 1);
}

TEST (DrumsState, WrongTypesAbortTheRestoreAndApplyNothing)
{
    // The cases are: files as a string, volume as a string, a pad that is a number, muted as an
    // integer (flags take no numbers, although bus values accept booleans), drums as an object, a
    // bus value as a string, and bus as an array.
    const char* cases[] {
        R"({"drums":[{"volume":0.5},{"volume":0.25,"files":"a.wav"}]})",
        R"({"drums":[{"volume":0.5},{"volume":"loud"}]})",
        R"({"drums":[{"volume":0.5},7]})",
        R"({"drums":[{"volume":0.5,"muted":1}]})",
        R"({"drums":{"volume":0.5}})",
        R"({"drums":[{"volume":0.5}],"bus":{"rv_size":"big"}})",
        R"({"drums":[{"volume":0.5}],"bus":[]})",
    };
    for (const auto* document : cases)
    {
        QoraPlugin p;
        qora::test::LogCapture log;
        restoreText (p, document);
        EXPECT_FALSE (p.stateRestored.load()) << document;
        EXPECT_TRUE (log.contains (spdlog::level::err, "QoraPlugin: failed to restore state — ")) << document;
        // Pad 0 carries a valid 0.5 in every case, so its default of 1.0 here shows that nothing
        // was applied before the error.
        EXPECT_EQ (p.drumEngine.kit.getPad (0).getParams().volume, 1.0f) << document;
        EXPECT_EQ (p.drumEngine.kit.getPad (1).getParams().volume, 1.0f) << document;
    }
}
