/*
 * Checks how the "slicer" section of the state document is written and read back. A fresh
 * processor must write every key with its default. A full section must survive restore and save
 * bit for bit. Older documents that hold only "patterns" fill bank zero, and the active bank is
 * clamped to the four banks. A loop that cannot be loaded is still saved under its old path with
 * its markers and slice settings. Any value of the wrong type aborts the whole restore. The
 * documents are built as JSON and handed over through restoreJson and saveText, as a host would.
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qora::QoraPlugin;
using qora::test::saveText;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
// One second of 110 Hz stereo sine at 48 kHz unless `frames` says otherwise.
juce::File writeLoop (const TempFolder& folder, const char* name = "loop.wav", int frames = 48000)
{
    const auto f = folder.file (name);
    EXPECT_TRUE (qora::test::writeWav (f, qora::test::makeSine (2, frames, 48000.0, 110.0, 0.5f), 48000.0));
    return f;
}

// The smallest slicer section: only the loop's path, so every other key is left to its default.
nlohmann::json slicerDoc (const juce::File& file)
{
    return { { "slicer", { { "file", file.getFullPathName().toStdString() } } } };
}
} // namespace

TEST (SlicerState, FreshInstanceWritesEveryDefault)
{
    QoraPlugin p;
    const auto doc = nlohmann::json::parse (saveText (p));
    const auto& s = doc["slicer"];
    EXPECT_EQ (s["file"], "");
    EXPECT_EQ (s["bpm_sync"], false);
    EXPECT_EQ (s["original_bpm"], 120.0);
    EXPECT_EQ (s["no_overlap"], false);
    EXPECT_EQ (s["markers"], nlohmann::json::array());
    EXPECT_EQ (s["slice_params"], nlohmann::json::array());
    EXPECT_EQ (s["active_bank"], 0);
    EXPECT_EQ (s["groove_on"], false);
    // There are 16 groove offsets and 4 banks of 16 rows × 16 steps, and each default step dumps
    // with its keys sorted.
    ASSERT_EQ (s["groove_offsets"].size(), 16u);
    ASSERT_EQ (s["banks"].size(), 4u);
    for (const auto& bank : s["banks"])
    {
        ASSERT_EQ (bank.size(), 16u);
        for (const auto& row : bank)
        {
            ASSERT_EQ (row.size(), 16u);
            for (const auto& step : row)
                EXPECT_EQ (step.dump(), R"({"cond":0,"on":false,"prob":1.0})");
        }
    }
    // "patterns" is written as a copy of the active bank, which on a fresh instance is bank 0.
    EXPECT_EQ (s["patterns"], s["banks"][0]);
}

TEST (SlicerState, RoundTripReproducesTheSection)
{
    TempFolder folder;
    const auto loop = writeLoop (folder);
    QoraPlugin a;
    auto doc = slicerDoc (loop);
    auto& s = doc["slicer"];
    // Three markers give three slices, yet only the first two get parameters, so the third must
    // keep its default volume of 1.0.
    s["markers"] = { 0, 12000, 30000 };
    s["bpm_sync"] = true;
    s["no_overlap"] = true;
    s["original_bpm"] = 93.25;
    s["slice_params"] = nlohmann::json::array ({ { { "volume", 0.1 }, { "pan", -0.5 }, { "reverse", true }, { "tag", 4 } },
                                                 { { "decay", 0.3 }, { "gate", true } } });
    // Only bank 2 holds anything: one row with one step; the other banks are left short or empty
    // and fall back to defaults.
    s["banks"] = nlohmann::json::array ({ nlohmann::json::array(), nlohmann::json::array(),
                                          nlohmann::json::array ({ nlohmann::json::array ({ { { "on", true }, { "prob", 0.25 }, { "cond", 3 } } }) }) });
    s["active_bank"] = 2;
    s["groove_on"] = true;
    // Three offsets are given, so offset 3 onward must stay 0.
    s["groove_offsets"] = { 0.1, -0.2, 0.3 };
    qora::test::restoreJson (a, doc);
    EXPECT_TRUE (a.stateRestored.exchange (false));

    EXPECT_EQ (a.slicer.getFile(), loop);
    EXPECT_EQ (a.slicer.getMarkers(), (std::vector<int32_t> { 0, 12000, 30000 }));
    ASSERT_EQ (a.slicer.getSlices().size(), 3u);
    EXPECT_EQ (a.slicer.getSlices()[0].params.volume, 0.1f);
    EXPECT_TRUE (a.slicer.getSlices()[0].params.reverse);
    EXPECT_EQ (a.slicer.getSlices()[0].tag, 4);
    EXPECT_TRUE (a.slicer.getSlices()[1].params.gate);
    EXPECT_EQ (a.slicer.getSlices()[2].params.volume, 1.0f);
    EXPECT_TRUE (a.slicePlayer.bpmSync.load());
    EXPECT_TRUE (a.slicePlayer.noOverlap.load());
    EXPECT_EQ (a.slicer.getOriginalBpm(), 93.25);
    EXPECT_EQ (a.slicePlayer.sequencer.activeBank.load(), 2);
    EXPECT_TRUE (a.slicePlayer.sequencer.step (2, 0, 0).on.load());
    EXPECT_EQ (a.slicePlayer.sequencer.step (2, 0, 0).cond.load(), 3);
    EXPECT_EQ (a.slicePlayer.sequencer.grooveOffsets[1].load(), -0.2f);
    EXPECT_EQ (a.slicePlayer.sequencer.grooveOffsets[3].load(), 0.0f);
    const auto table = a.slicePlayer.tableSnapshot();
    // Three slices published: bits 0, 1 and 2 give 0x7.
    EXPECT_EQ (table->activeMask(), 0x7u);
    EXPECT_TRUE (table->slots[0].params.reverse);

    const auto first = saveText (a);
    QoraPlugin b;
    b.setStateInformation (first.data(), (int) first.size());
    // b is restored from a's saved text, and saving b must reproduce that text exactly.
    EXPECT_EQ (saveText (b), first); // every value, floats bit for bit
    const auto saved = nlohmann::json::parse (first)["slicer"];
    // With bank 2 active, "patterns" mirrors bank 2 rather than bank 0.
    EXPECT_EQ (saved["patterns"], saved["banks"][2]);
    // Volume is held as a float, so 0.1 comes back as 0.1f widened to double rather than the
    // literal 0.1.
    EXPECT_EQ (saved["slice_params"][0]["volume"].get<double>(), (double) 0.1f);
}

TEST (SlicerState, PatternsWithoutBanksFillBankZeroAndActiveBankClamps)
{
    TempFolder folder;
    const auto loop = writeLoop (folder);
    {
        QoraPlugin p;
        // Set to 3 first, so the test shows restore resets it to 0 rather than leaving it alone.
        p.slicePlayer.sequencer.activeBank = 3;
        auto doc = slicerDoc (loop);
        // Row 0 gets one step that is on; in row 1 the first step is an empty object that keeps
        // its defaults, and the second sets prob 0.5.
        doc["slicer"]["patterns"] = nlohmann::json::array ({ nlohmann::json::array ({ { { "on", true } } }),
                                                             nlohmann::json::array ({ nlohmann::json::object(), { { "prob", 0.5 } } }) });
        doc["slicer"]["active_bank"] = 2; // ignored without "banks"
        qora::test::restoreJson (p, doc);
        EXPECT_EQ (p.slicePlayer.sequencer.activeBank.load(), 0);
        EXPECT_TRUE (p.slicePlayer.sequencer.step (0, 0, 0).on.load());
        EXPECT_EQ (p.slicePlayer.sequencer.step (0, 1, 1).prob.load(), 0.5f);
        EXPECT_FALSE (p.slicePlayer.sequencer.step (0, 1, 0).on.load());
    }
    struct Case { int stored; int expected; };
    // Without "banks" the stored value is ignored, but with an empty "banks" array it is clamped
    // to 0..3: 7 becomes 3, -2 becomes 0, 1 stays 1.
    for (const auto c : { Case { 7, 3 }, Case { -2, 0 }, Case { 1, 1 } })
    {
        QoraPlugin p;
        auto doc = slicerDoc (loop);
        doc["slicer"]["banks"] = nlohmann::json::array();
        doc["slicer"]["active_bank"] = c.stored;
        qora::test::restoreJson (p, doc);
        EXPECT_EQ (p.slicePlayer.sequencer.activeBank.load(), c.expected) << c.stored;
    }
}

TEST (SlicerState, ALoopThatDoesNotLoadIsRememberedWithItsSettings)
{
    TempFolder folder;
    const auto loop = writeLoop (folder);
    const auto text = folder.file ("text.wav");
    // A file named .wav whose bytes are text, so it exists but cannot be decoded as audio.
    ASSERT_TRUE (text.replaceWithText ("hello"));
    // One case is a path that does not exist and the other is an undecodable file; both must be
    // handled alike.
    for (const auto& file : { folder.file ("gone.wav"), text })
    {
        QoraPlugin p;
        // A loop is loaded and sliced first, so the test can show restore drops it instead of
        // keeping it under a name that is not its own.
        ASSERT_TRUE (p.slicer.loadFile (loop));
        p.slicer.autoSlice (4);

        auto doc = slicerDoc (file);
        // Markers {0, 5} would make a five-frame slice; they must come back out exactly as stored
        // even though no audio is loaded.
        doc["slicer"]["markers"] = { 0, 5 };
        doc["slicer"]["slice_params"] = nlohmann::json::array ({ { { "volume", 0.25 } } });
        doc["slicer"]["banks"] = nlohmann::json::array ({ nlohmann::json::array ({ nlohmann::json::array ({ { { "on", true } } }) }) });
        doc["slicer"]["no_overlap"] = true;
        doc["tour_seen"] = true;
        qora::test::restoreJson (p, doc);
        EXPECT_TRUE (p.stateRestored.exchange (false));
        // Keys outside the slicer section are still applied when the loop fails.
        EXPECT_TRUE (p.tourSeen.load());
        EXPECT_EQ (p.slicer.getFile(), juce::File()); // the loop the project names is not the old one
        EXPECT_TRUE (p.slicePlayer.noOverlap.load());
        EXPECT_TRUE (p.slicePlayer.sequencer.step (0, 0, 0).on.load());

        const auto saved = nlohmann::json::parse (saveText (p))["slicer"];
        EXPECT_EQ (saved["file"], file.getFullPathName().toStdString());
        EXPECT_EQ (saved["markers"], doc["slicer"]["markers"]);
        EXPECT_EQ (saved["slice_params"][0]["volume"], 0.25);
    }
}

TEST (SlicerState, WrongTypesAbortAndApplyNothing)
{
    TempFolder folder;
    const auto loop = writeLoop (folder);
    QoraPlugin p;
    auto doc = slicerDoc (loop);
    doc["slicer"]["markers"] = { 0, 24000 };
    // The second slice's volume is a string; restore must fail, even though the file and the first
    // slice came before it.
    doc["slicer"]["slice_params"] = nlohmann::json::array ({ { { "volume", 0.5 } }, { { "volume", "loud" } } });
    LogCapture log;
    qora::test::restoreJson (p, doc);
    EXPECT_FALSE (p.stateRestored.load());
    EXPECT_TRUE (log.contains (spdlog::level::err, "QoraPlugin: failed to restore state — "));
    EXPECT_EQ (p.slicer.getFile(), juce::File()); // not even the file before the bad slice is loaded
    EXPECT_TRUE (p.slicer.getSlices().empty());

    struct Case { const char* key; nlohmann::json value; };
    // Each case breaks one value: the whole section as a number, a boolean given as 1, markers as
    // a string, a step as a bare number, and a groove offset as text.
    for (const auto& c : { Case { "slicer", 5 }, Case { "bpm_sync", 1 }, Case { "markers", "0" },
                           Case { "banks", nlohmann::json::array ({ nlohmann::json::array ({ nlohmann::json::array ({ 3 }) }) }) },
                           Case { "groove_offsets", nlohmann::json::array ({ "x" }) } })
    {
        auto bad = slicerDoc (loop);
        if (std::string (c.key) == "slicer")
            bad["slicer"] = c.value;
        else
            bad["slicer"][c.key] = c.value;
        LogCapture l;
        qora::test::restoreJson (p, bad);
        // The same processor is reused across cases, so the flag is cleared after each check.
        EXPECT_FALSE (p.stateRestored.exchange (false)) << c.key;
        EXPECT_TRUE (l.contains (spdlog::level::err, "QoraPlugin: failed to restore state — ")) << c.key;
    }
}
