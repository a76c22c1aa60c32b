// State documents made to hurt: nesting deep enough to overflow a recursive reader, lists far
// longer than any engine holds, more values than a real project has, more bytes than it can be.
// Each ends in one error line or a bounded result; the next save never loses the project.

#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "plugin/SavedDocument.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <new>
#include <set>

using qora::QoraPlugin;
using qora::test::LogCapture;
using qora::test::restoreText;
using qora::test::saveText;
using qora::test::TempFolder;
using Json = nlohmann::json;

namespace
{
// Wraps inner in depth bracket pairs; for example, nested (3) gives "[[[1]]]".
std::string nested (int depth, const std::string& inner = "1")
{
    return std::string ((size_t) depth, '[') + inner + std::string ((size_t) depth, ']');
}

std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }
} // namespace

TEST (HostileState, DocumentsPastTheLimitsAreRefusedBeforeParsingAndChangeNothing)
{
    // A string of `n` tiny slice settings, written as text so the test itself stays small.
    const auto manySlices = [] (size_t n) {
        // For n = 2 this gives {"slicer":{"file":"/gone/loop.wav","slice_params":[{},{}]}}.
        std::string s = R"({"slicer":{"file":"/gone/loop.wav","slice_params":[)";
        for (size_t i = 0; i < n; ++i)
            s += i == 0 ? "{}" : ",{}";
        return s + "]}}";
    };
    struct Case
    {
        const char* name;
        std::string text;
        const char* why;
    };
    // Each case passes one limit. Depth is over 64 both under a known key and under an unknown
    // one. The value count is over 262144. The size is over 16 MiB: 17 << 20 is 17825792 bytes.
    const std::vector<Case> cases {
        { "100000 levels in a pad's layers", R"({"drums":[{"files":["/gone/a.wav"],"layers":)" + nested (100000) + "}]}",
          "nested deeper than 64 levels" },
        { "100000 levels under an unknown key", R"({"later":)" + nested (100000) + "}", "nested deeper than 64 levels" },
        { "a million slice settings", manySlices (1000000), "more than 262144 values" },
        { "17 MiB", R"({"project":{"name":")" + std::string (17u << 20, 'x') + "\"}}", "more than the limit of 16777216 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QoraPlugin p;
        const auto before = saveText (p);
        LogCapture log;
        restoreText (p, c.text);
        // A refused document leaves the restored flag unset, and the next save still matches the
        // baseline taken before it.
        EXPECT_FALSE (p.stateRestored.load());
        EXPECT_TRUE (log.contains (spdlog::level::err, std::string ("QoraPlugin: failed to restore state — the document ")));
        EXPECT_TRUE (log.contains (c.why));
        EXPECT_EQ (saveText (p), before);
    }
}

TEST (HostileState, ListsAreReadUpToWhatTheEnginesHoldAndWarnedAboutOnce)
{
    // Within the document limits, but far past what a slicer or a pad can hold; the loop is
    // missing, so everything read is kept for the next save.
    Json slices = Json::array(), markers = Json::array(), files = Json::array(), row = Json::array();
    // Sizes chosen to stay under the document limits while exceeding the engine lists: 100000
    // slice settings, each tagged 2, 50000 markers, 1000 files on one pad, a 1000-step row, 500
    // groove offsets and 40 pads.
    for (int i = 0; i < 100000; ++i)
        slices.push_back (Json::object ({ { "tag", 2 } }));
    for (int i = 0; i < 50000; ++i)
        markers.push_back (i * 10);
    for (int i = 0; i < 1000; ++i)
        files.push_back ("/gone/" + std::to_string (i) + ".wav");
    for (int i = 0; i < 1000; ++i)
        row.push_back (Json::object ({ { "on", true } }));
    Json doc;
    doc["slicer"] = { { "file", "/gone/loop.wav" }, { "slice_params", slices }, { "markers", markers },
                      { "banks", Json::array ({ Json::array ({ row }) }) }, { "groove_offsets", std::vector<double> (500, 0.25) } };
    doc["drums"] = Json::array ({ { { "files", files } } });
    for (int i = 1; i < 40; ++i)
        doc["drums"].push_back (Json::object());

    QoraPlugin p;
    LogCapture log;
    restoreText (p, doc.dump());
    // exchange both reads the flag and clears it.
    ASSERT_TRUE (p.stateRestored.exchange (false));
    for (const char* list : { "slice_params holds 100000", "markers holds 50000", "drums[0].files holds 1000",
                              "a pattern row holds 1000", "groove_offsets holds 500", "drums holds 40" })
        EXPECT_EQ (log.count (spdlog::level::warn, list), 1) << list;

    const auto saved = Json::parse (saveText (p));
    // At most 65 slice settings and markers are kept, the last kept slice still carries tag 2, 16
    // pads are kept with 8 files each, and the eighth file is "/gone/7.wav", so the first eight
    // files are kept in order.
    EXPECT_EQ (saved["slicer"]["slice_params"].size(), 65u);
    EXPECT_EQ (saved["slicer"]["markers"].size(), 65u);
    EXPECT_EQ (saved["slicer"]["slice_params"][64]["tag"], 2);
    EXPECT_EQ (saved["drums"].size(), 16u);
    EXPECT_EQ (saved["drums"][0]["files"].size(), 8u);
    EXPECT_EQ (saved["drums"][0]["files"][7], "/gone/7.wav");
    // The step at (0, 0, 15) reads on, so the oversized row was read at least that far.
    EXPECT_TRUE (p.slicePlayer.sequencer.step (0, 0, 15).on.load());
}

TEST (HostileState, SamplesThatCannotBeDecodedNowAreKeptForTheNextSave)
{
    TempFolder tmp;
    const auto good = tmp.file ("good.wav");
    ASSERT_TRUE (qora::test::writeWav (good, qora::test::makeSine (1, 4000, 48000.0, 220.0), 48000.0));
    const auto empty = tmp.file ("empty.wav");
    ASSERT_TRUE (empty.replaceWithText (""));
    const auto notYet = tmp.file ("not-yet.wav");
    ASSERT_TRUE (notYet.replaceWithText ("a sync client's placeholder"));
    const auto half = tmp.file ("half.wav");
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (good.loadFileAsData (whole));
        ASSERT_TRUE (half.replaceWithData (whole.getData(), whole.getSize() / 2));
    }

    Json doc;
    doc["drums"] = Json::array ({ { { "files", { path (empty), path (good), path (notYet) } },
                                    { "layers", Json::parse (R"([{"velLo":1,"velHi":40},{"velLo":41,"velHi":127},{"velLo":1,"velHi":40}])") },
                                    { "file_sizes", { 1234, 8044, 99 } } },
                                  { { "files", { path (half) } } } });
    QoraPlugin p;
    restoreText (p, doc.dump());
    ASSERT_TRUE (p.stateRestored.exchange (false));
    // Only good.wav decodes: empty, placeholder and truncated files all fail, so pad 0 holds one
    // sample and pad 1 holds none.
    EXPECT_EQ (p.drumEngine.kit.getPad (0).getSampleCount(), 1);
    EXPECT_FALSE (p.drumEngine.kit.getPad (1).hasSample());

    const auto text = saveText (p);
    const auto saved = Json::parse (text)["drums"];
    // Saved files, layers and sizes are all in the same order: the decoded file first, then the
    // undecodable ones in document order. good.wav sits under the 41..127 layer, so that layer
    // moves to the front. Its size becomes the file's real size instead of 8044.
    EXPECT_EQ (saved[0]["files"], Json ({ path (good), path (empty), path (notYet) })); // loaded first, as missing ones are
    EXPECT_EQ (saved[0]["layers"], Json::parse (R"([{"velHi":127,"velLo":41},{"velHi":40,"velLo":1},{"velHi":40,"velLo":1}])"));
    EXPECT_EQ (saved[0]["file_sizes"], Json ({ good.getSize(), 1234, 99 }));
    EXPECT_EQ (saved[1]["files"], Json ({ path (half) }));

    // Once the files are whole, the same document plays them all.
    ASSERT_TRUE (good.copyFileTo (half));
    QoraPlugin reopened;
    restoreText (reopened, text);
    EXPECT_TRUE (reopened.drumEngine.kit.getPad (1).hasSample());
}

TEST (HostileState, OneFileOnEveryPadOfADocumentIsDecodedOnce)
{
    TempFolder tmp;
    const auto shared = tmp.file ("long.wav");
    ASSERT_TRUE (qora::test::writeWav (shared, qora::test::makeSine (2, 48000, 48000.0, 110.0), 48000.0));
    Json doc;
    doc["drums"] = Json::array();
    for (int i = 0; i < qora::DrumKit::numPads; ++i)
        doc["drums"].push_back ({ { "files", std::vector<std::string> (8, path (shared)) } });
    QoraPlugin p;
    restoreText (p, doc.dump());
    ASSERT_TRUE (p.stateRestored.exchange (false));
    std::set<const qora::SampleBuffer*> buffers;
    for (int i = 0; i < qora::DrumKit::numPads; ++i)
    {
        auto& pad = p.drumEngine.kit.getPad (i);
        ASSERT_EQ (pad.getSampleCount(), 8) << i;
        for (int k = 0; k < 8; ++k)
        {
            double rate = 0.0;
            buffers.insert (pad.pickSample (rate).get());
        }
    }
    // All 16 × 8 picks share one buffer pointer, so the shared file was decoded once for the whole
    // document.
    EXPECT_EQ (buffers.size(), 1u);
}

TEST (HostileState, ASaveThatFailsHandsOverTheLastGoodDocument)
{
    qora::state::SavedDocument saved;
    LogCapture log;
    const auto save = [&saved] (std::function<std::string()> build) {
        juce::MemoryBlock dest;
        saved.save (dest, build);
        return dest.toString().toStdString();
    };
    const auto outOfMemory = []() -> std::string { throw std::bad_alloc(); };

    // With no earlier good document, a failed build hands over an empty block and logs that
    // nothing was handed over.
    EXPECT_EQ (save (outOfMemory), ""); // nothing good yet: nothing to hand over
    EXPECT_EQ (log.count (spdlog::level::err, "QoraPlugin: could not save the state (out of memory); nothing was handed over"), 1);

    const std::string restored = R"({"project":{"name":"Restored"}})";
    saved.restored (restored.data(), restored.size());
    // After a restore, any failure during the build hands over the restored document.
    EXPECT_EQ (save (outOfMemory), restored);
    EXPECT_EQ (save ([]() -> std::string { throw std::runtime_error ("broken"); }), restored);
    EXPECT_TRUE (log.contains (spdlog::level::err, "could not save the state (broken); the last document saved or restored was handed over instead"));

    // A successful build becomes the new fallback for the next failed save.
    EXPECT_EQ (save ([] { return std::string ("{\"new\":1}"); }), "{\"new\":1}");
    EXPECT_EQ (save (outOfMemory), "{\"new\":1}");
}
