// Moved samples are found again on restore by more than their name: the old path's last folders,
// then the size the project recorded. What cannot be told apart stays missing for "Locate...".
// Velocity layers travel with their files, and a relocation by hand is one edit undo takes back.

#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "plugin/Relocation.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

using qora::QoraPlugin;
using qora::VelocityRange;
using qora::test::LogCapture;
using qora::test::restoreJson;
using qora::test::saveText;
using qora::test::TempFolder;
using Json = nlohmann::json;
namespace relocation = qora::relocation;

namespace
{
std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }

/** A sample of `frames` frames (files of different lengths differ in size). */
juce::File writeSample (const juce::File& f, int frames, double hz = 220.0)
{
    EXPECT_TRUE (f.getParentDirectory().createDirectory());
    EXPECT_TRUE (qora::test::writeWav (f, qora::test::makeSine (1, frames, 48000.0, hz, 0.5f), 48000.0));
    return f;
}

/** HOME points into a temporary folder while this lives: its kit library is the test's own. */
struct ScopedHome
{
    ScopedHome() : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
    {
        ::setenv ("HOME", path (home.path()).c_str(), 1);
    }
    ~ScopedHome() { ::setenv ("HOME", previous.c_str(), 1); }
    /** A file in the user's kit library. */
    juce::File library (const char* relative) const { return home.path().getChildFile ("Documents/QORA/Kits").getChildFile (relative); }

    TempFolder home;
    std::string previous;
};
} // namespace

TEST (Relocation, SameNamedFilesAreToldApartByFoldersThenSizeAndNeverGuessed)
{
    ScopedHome home;
    // Two kits of the library each hold a Kick.wav, a Snare.wav in "samples" and a Hat.wav.
    const auto kickA = writeSample (home.library ("KitA/Kick.wav"), 4000);
    const auto kickB = writeSample (home.library ("KitB/Kick.wav"), 5000);
    writeSample (home.library ("KitA/samples/Snare.wav"), 6000);
    const auto snareB = writeSample (home.library ("KitB/samples/Snare.wav"), 7000);
    writeSample (home.library ("KitA/Hat.wav"), 3000);
    writeSample (home.library ("KitB/Hat.wav"), 3500);
    writeSample (home.library ("KitB/Ride.wav"), 3000);

    Json doc;
    doc["drums"] = Json::array ({
        { { "files", { "/old/drums/KitB/Kick.wav" } } },              // its folder names the kit
        { { "files", { "/old/drums/KitA/Kick.wav" } } },
        { { "files", { "/elsewhere/samples/Snare.wav" } }, { "file_sizes", { snareB.getSize() } } }, // folder ties: size
        { { "files", { "/elsewhere/Hat.wav" } } },                    // nothing tells: left missing
        { { "files", { "/elsewhere/Ride.wav" } }, { "file_sizes", { 12 } } }, // the only one, but not this file
    });
    QoraPlugin p;
    LogCapture log;
    restoreJson (p, doc);
    ASSERT_TRUE (p.stateRestored.exchange (false));
    auto& kit = p.drumEngine.kit;
    EXPECT_EQ (kit.getPad (0).getSampleFile (0), kickB);
    EXPECT_EQ (kit.getPad (1).getSampleFile (0), kickA);
    EXPECT_EQ (kit.getPad (2).getSampleFile (0), snareB);
    EXPECT_FALSE (kit.getPad (3).hasSample());
    EXPECT_EQ (kit.getPad (3).getMissingFiles(), std::vector<juce::File> { juce::File ("/elsewhere/Hat.wav") });
    EXPECT_TRUE (log.contains (spdlog::level::warn, "Relocation: 2 files could be '/elsewhere/Hat.wav'"));
    EXPECT_FALSE (kit.getPad (4).hasSample());

    // What was found is saved where it is now; what was not, as it was.
    const auto saved = Json::parse (saveText (p))["drums"];
    EXPECT_EQ (saved[0]["files"], Json ({ path (kickB) }));
    EXPECT_EQ (saved[3]["files"], Json ({ "/elsewhere/Hat.wav" }));
    EXPECT_EQ (saved[4]["file_sizes"], Json ({ 12 }));
}

TEST (Relocation, LayersStayWithTheirFilesFoundByNameOrLocatedByHand)
{
    ScopedHome home;
    const auto soft = writeSample (home.library ("Layered/soft.wav"), 4000);
    const auto hard = writeSample (home.library ("Layered/hard.wav"), 5000);
    TempFolder elsewhere; // not a place restore looks in
    const auto quiet = writeSample (elsewhere.file ("new/quiet.wav"), 4100);
    const auto loud = writeSample (elsewhere.file ("new/loud.wav"), 4200);

    const auto layers = Json::parse (R"([{"velLo":1,"velHi":60},{"velLo":61,"velHi":127}])");
    Json doc;
    doc["drums"] = Json::array ({ { { "files", { "/old/Layered/soft.wav", "/old/Layered/hard.wav" } }, { "layers", layers } },
                                  { { "files", { "/gone/quiet.wav", "/gone/loud.wav" } }, { "layers", layers } } });
    QoraPlugin p;
    restoreJson (p, doc);
    ASSERT_TRUE (p.stateRestored.exchange (false));
    auto& kit = p.drumEngine.kit;
    ASSERT_EQ (kit.getPad (0).getSampleCount(), 2);
    EXPECT_EQ (kit.getPad (0).getSampleFile (0), soft);
    EXPECT_EQ (kit.getPad (0).getSlotLayer (0), (VelocityRange { 1, 60 }));
    EXPECT_EQ (kit.getPad (0).getSlotLayer (1), (VelocityRange { 61, 127 }));
    EXPECT_EQ (kit.getPad (0).getSampleFile (1), hard);
    EXPECT_EQ (kit.getPad (1).getMissingLayers(), (std::vector<VelocityRange> { { 1, 60 }, { 61, 127 } }));

    // "Locate..." on the loud one: the quiet one of the same old folder follows, each with its range.
    p.history.commit(); // the restore ends the history: the relocation below is the first edit
    EXPECT_EQ (relocation::locate (p, juce::File ("/gone/loud.wav"), loud), 2);
    auto& pad = kit.getPad (1);
    ASSERT_EQ (pad.getSampleCount(), 2);
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ (pad.getSlotLayer (slot), pad.getSampleFile (slot) == quiet ? (VelocityRange { 1, 60 }) : (VelocityRange { 61, 127 }));
    EXPECT_TRUE (pad.getMissingFiles().empty());

    // Undo takes the relocation back, missing files and ranges included; redo puts it back.
    const auto located = saveText (p);
    ASSERT_TRUE (p.history.undo());
    EXPECT_FALSE (pad.hasSample());
    EXPECT_EQ (pad.getMissingFiles(), (std::vector<juce::File> { juce::File ("/gone/quiet.wav"), juce::File ("/gone/loud.wav") }));
    EXPECT_EQ (pad.getMissingLayers(), (std::vector<VelocityRange> { { 1, 60 }, { 61, 127 } }));
    EXPECT_EQ (kit.getPad (0).getSampleCount(), 2); // found on restore: not an edit
    ASSERT_TRUE (p.history.redo());
    EXPECT_EQ (saveText (p), located);
}

TEST (Relocation, TheIndexListsEachFolderOnceAndStopsAtItsBound)
{
    TempFolder library;
    for (int k = 0; k < 200; ++k)
        writeSample (library.file ("Kit" + juce::String (k) + "/samples/x" + juce::String (k) + ".wav"), 100);
    const std::vector<relocation::Place> places { { library.path(), 2 }, { library.file ("Kit7"), 1 } };

    std::set<juce::String> few { "x7.wav" }, many;
    for (int k = 0; k < 200; ++k)
        many.insert ("x" + juce::String (k) + ".wav");
    const relocation::FileIndex one (places, few), all (places, many);
    // The library, its 200 kits and their 200 "samples" folders, once each, however many names are asked for.
    EXPECT_EQ (one.foldersListed(), 401);
    EXPECT_EQ (all.foldersListed(), 401);
    EXPECT_EQ (all.find (juce::File ("/old/Kit150/samples/x150.wav"), -1), library.file ("Kit150/samples/x150.wav"));
    EXPECT_EQ (one.find (juce::File ("/old/x8.wav"), -1), juce::File()); // not asked for

    LogCapture log;
    const relocation::FileIndex bounded (places, many, 100);
    EXPECT_EQ (bounded.foldersListed(), 1); // the library's first 100 entries, then no more
    EXPECT_EQ (bounded.find (juce::File ("/old/Kit150/samples/x150.wav"), -1), juce::File());
    EXPECT_TRUE (log.contains (spdlog::level::warn, "Relocation: stopped looking after 100 files and folders"));
}

TEST (Relocation, ANewKitIsTakenBackByUndoAsItsQuestionSays)
{
    TempFolder tmp;
    const auto kick = writeSample (tmp.file ("kick.wav"), 4000);
    QoraPlugin p;
    auto& kit = p.drumEngine.kit;
    ASSERT_TRUE (kit.loadSample (0, kick, { 1, 90 }));
    auto params = kit.getPad (0).getParams();
    params.volume = 0.25f;
    kit.getPad (0).setParams (params);
    p.history.rebase();

    kit.newKit(); // what "Create new kit" does
    kit.assignDefaultNotes();
    ASSERT_TRUE (p.history.undo());
    EXPECT_EQ (kit.getPad (0).getSampleFile (0), kick);
    EXPECT_EQ (kit.getPad (0).getSlotLayer (0), (VelocityRange { 1, 90 }));
    EXPECT_EQ (kit.getPad (0).getParams().volume, 0.25f);
}
