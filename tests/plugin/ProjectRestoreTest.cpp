/*
 * Checks that saving and restoring a project as JSON keeps every pad, slicer and route setting,
 * and that older documents get today's defaults for what they omit. It also checks that an invalid
 * document leaves the project untouched, that missing samples and loops are remembered and written
 * again, that moved files are found, and that BPM SYNC's stretch passes follow the host tempo.
 * Helpers write short sine samples, build a pad element with every setting changed, and set up a
 * processor to restore over: a sliced loop, a sequenced step, two sampled pads and a changed
 * reverb size.
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "plugin/Relocation.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <nlohmann/json.hpp>

using qora::QoraPlugin;
using qora::test::LogCapture;
using qora::test::restoreJson;
using qora::test::restoreText;
using qora::test::saveText;
using qora::test::TempFolder;
using Json = nlohmann::json;

namespace
{
// Writes a mono 48 kHz sine of frames frames (4000 by default, about 83 ms) into the folder and
// returns the file.
juce::File writeSample (const TempFolder& folder, const char* name, int frames = 4000)
{
    const auto f = folder.file (name);
    EXPECT_TRUE (qora::test::writeWav (f, qora::test::makeSine (1, frames, 48000.0, 220.0, 0.5f), 48000.0));
    return f;
}

std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }

/** A pad element with every setting away from its default, in the document's own forms. */
Json everySettingPad()
{
    return Json::parse (R"({
        "name":"Big Room","midi_note":40,"volume":0.5,"pan":-0.25,"tune":-3.0,"decay":0.75,"start_trim":0.125,
        "end_trim":0.875,"muted":true,"soloed":true,"choke_group":3,"polyphony":1,"send_a":0.25,"send_b":0.5,
        "comp_on":true,"eq_on":true,"sat_on":true,"sat_drive":0.75,
        "playbackMode":"loop","velocityCurve":"exponential","rrMode":"randomNoRepeat",
        "compressor":{"enabled":true,"threshold":-30.0,"ratio":8.0,"attack":1.5,"release":120.0,"makeup":6.0},
        "eq":{"enabled":true,"lowShelf":{"freq":60.0,"gain":3.0,"q":0.5},"midPeak":{"freq":2500.0,"gain":-4.0,"q":2.0},
              "highShelf":{"freq":10000.0,"gain":2.0,"q":0.5}},
        "saturation":{"enabled":true,"drive":0.75,"type":"tube"},
        "velFilter":{"enabled":true,"baseCutoff":800.0,"maxCutoff":12000.0,"resonance":1.5}})");
}

/** A processor holding a loop with markers, a sequenced step, two pads with samples and a moved bus. */
struct LoadedProject
{
    LoadedProject()
    {
        const auto loop = folder.file ("loop.wav");
        EXPECT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0, 0.5f), 48000.0));
        // The loop is 48000 frames (1 s), sliced into four.
        EXPECT_TRUE (p.slicer.loadFile (loop));
        p.slicer.autoSlice (4);
        p.slicer.publishToEngine (p.slicePlayer);
        // One step is turned on so a restore must replace the sequencer pattern too.
        p.slicePlayer.sequencer.step (0, 1, 2).on = true;
        EXPECT_TRUE (p.drumEngine.kit.loadSample (0, writeSample (folder, "kick.wav")));
        EXPECT_TRUE (p.drumEngine.kit.loadSample (1, writeSample (folder, "snare.wav")));
        auto pad = p.drumEngine.kit.getPad (1).getParams();
        pad.volume = 0.3f;
        p.drumEngine.kit.getPad (1).setParams (pad);
        p.drumEngine.rvSize = 0.9f;
    }
    TempFolder folder;
    QoraPlugin p;
};
} // namespace

TEST (ProjectRestore, EveryPadSettingSurvivesSaveRestoreSave)
{
    Json doc;
    doc["drums"] = Json::array ({ everySettingPad() });
    QoraPlugin first;
    restoreJson (first, doc);
    // exchange both checks that the restore finished and resets the flag for any later check.
    ASSERT_TRUE (first.stateRestored.exchange (false));
    EXPECT_FALSE (first.isSuspended()); // the audio thread was held off only for the change itself
    const auto text = saveText (first);
    const auto saved = Json::parse (text)["drums"][0];
    const auto expected = everySettingPad();
    // Each key of the element written in is compared with the saved one, so any setting that is
    // dropped or reformatted fails by name.
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ (saved[key], value) << key;

    const auto p = first.drumEngine.kit.getPad (0).getParams();
    EXPECT_EQ (p.playbackMode, qora::PlaybackMode::loop);
    EXPECT_EQ (p.saturation.type, qora::SaturationType::tube);
    EXPECT_EQ (p.eq.midPeak.freq, 2500.0f);
    EXPECT_EQ (p.velFilter.resonance, 1.5f);

    QoraPlugin second;
    restoreText (second, text);
    // A second processor restored from the saved text must save the identical text.
    EXPECT_EQ (saveText (second), text);
    EXPECT_EQ (second.drumEngine.kit.getPad (0).getParams().name, "Big Room");
}

TEST (ProjectRestore, OlderDocumentsLoadUnchangedWithTodaysDefaultsForTheRest)
{
    // A document saved before pads carried their full settings and before the route was kept.
    const auto fixture = juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/plugin/fixtures/project-before-pad-settings.json");
    ASSERT_TRUE (fixture.existsAsFile());
    const auto old = Json::parse (fixture.loadFileAsString().toStdString());

    QoraPlugin p;
    // These values differ from both the document and the defaults, so the checks below show the
    // restore set defaults rather than keeping what was there.
    p.slicerOwnsKeyboard = 1;
    auto pad = p.drumEngine.kit.getPad (2).getParams();
    pad.playbackMode = qora::PlaybackMode::sustain; // a value the old document says nothing about
    pad.compressor.threshold = -40.0f;
    p.drumEngine.kit.getPad (2).setParams (pad);

    restoreJson (p, old);
    ASSERT_TRUE (p.stateRestored.exchange (false));
    const auto saved = Json::parse (saveText (p));
    // The slicer and drums sections are compared key by key; every other section must come back
    // whole.
    for (const auto& [section, value] : old.items())
    {
        if (section == "slicer")
        {
            // Every setting the old document has comes back; later ones ("output") take their defaults.
            for (const auto& [key, v] : value.items())
                EXPECT_EQ (saved[section][key], v) << section << " " << key;
            EXPECT_EQ (saved[section]["output"], 0);
            continue;
        }
        if (section != "drums")
        {
            EXPECT_EQ (saved[section], value) << section;
            continue;
        }
        for (size_t i = 0; i < value.size(); ++i)
            for (const auto& [key, v] : value[i].items())
                EXPECT_EQ (saved["drums"][i][key], v) << "pad " << i << " " << key;
    }
    EXPECT_EQ (saved["route"], "slicer"); // absent: the route stays
    const auto restored = p.drumEngine.kit.getPad (2).getParams();
    EXPECT_EQ (restored.name, "Closed HH"); // the default name of pad 3
    EXPECT_EQ (restored.playbackMode, qora::PlaybackMode::oneshot);
    // The -40 threshold set before the restore gives way to the default of -12 because the old
    // document names no threshold.
    EXPECT_EQ (restored.compressor.threshold, -12.0f);
    EXPECT_TRUE (restored.compressor.enabled); // "comp_on" of the old document
    EXPECT_EQ (restored.output, 0);             // older documents play on Main
}

TEST (ProjectRestore, ABrokenDocumentLeavesTheProjectExactlyAsItWas)
{
    // Several cases are valid up to a later bad value, such as a wrong type in a second pad or
    // slice, so a partly valid document still changes nothing.
    const std::vector<std::string> broken {
        R"({"tour_seen":true,"drums":[{"volume":0.1}],"bus":{"rv_size":"big"}})",
        R"({"project":{"name":"New"},"drums":[{"volume":0.1},{"volume":0.2,"files":"a.wav"}]})",
        R"({"drums":[{"volume":0.1},{"compressor":{"ratio":"high"}}]})",
        R"({"drums":[{"name":7}]})",
        R"({"drums":[{"eq":{"lowShelf":[]}}]})",
        R"({"route":"sideways","tour_seen":true})",
        R"({"route":1})",
        R"({"slicer":{"file":"","markers":[0,10],"slice_params":[{"volume":0.5},{"volume":"loud"}]}})",
        R"({"slicer":{"file":"","banks":[[[{"on":true},3]]]},"drums":[{"volume":0.1}]})",
    };
    for (const auto& text : broken)
    {
        // A fresh loaded project per case keeps one case's outcome from affecting the next.
        LoadedProject rig;
        const auto before = saveText (rig.p);
        LogCapture log;
        restoreText (rig.p, text);
        EXPECT_FALSE (rig.p.stateRestored.load()) << text;
        EXPECT_TRUE (log.contains (spdlog::level::err, "QoraPlugin: failed to restore state — ")) << text;
        const auto lines = log.lines();
        // Exactly one logged line mentions "restore": the error itself, with no other restore
        // messages.
        EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.find ("restore") != std::string::npos; }), 1)
            << text;
        EXPECT_EQ (saveText (rig.p), before) << text;
        // Pad 0 still holds its kick sample, so no sample was unloaded either.
        EXPECT_EQ (rig.p.drumEngine.kit.getPad (0).getSampleCount(), 1) << text;
    }
}

TEST (ProjectRestore, MissingSamplesAndLoopAreRememberedAndWrittenAgain)
{
    TempFolder folder;
    const auto here = writeSample (folder, "here.wav");
    const auto gone = folder.file ("moved away/gone.wav");
    const auto goneLoop = folder.file ("moved away/loop.wav");

    Json doc;
    // Pad 0 names a missing file and a present one, each with its own velocity layer; pad 1 names
    // only a missing file.
    doc["drums"] = Json::array ({ { { "files", { path (gone), path (here) } },
                                    { "layers", Json::parse (R"([{"velLo":1,"velHi":60},{"velLo":61,"velHi":127}])") } },
                                  { { "files", { path (gone) } } } });
    doc["slicer"] = { { "file", path (goneLoop) },
                      { "markers", { 0, 12000, 24000 } },
                      { "slice_params", Json::array ({ { { "volume", 0.5 }, { "tag", 3 } }, { { "reverse", true } } }) },
                      { "groove_on", true },
                      { "no_overlap", true },
                      { "banks", Json::array ({ Json::array ({ Json::array ({ { { "on", true } } }) }) }) } };

    LoadedProject rig; // a different loop and samples were loaded: the document replaces them
    restoreJson (rig.p, doc);
    ASSERT_TRUE (rig.p.stateRestored.exchange (false));
    auto& kit = rig.p.drumEngine.kit;
    // Only the file that exists loads; the missing one is remembered but is not counted as a
    // sample.
    EXPECT_EQ (kit.getPad (0).getSampleCount(), 1);
    EXPECT_EQ (kit.getPad (0).getSampleName (0), "here");
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 0); // the old snare is not what the project names
    // The loop is missing, so the slicer holds no file, yet its markers and settings are still
    // kept for saving.
    EXPECT_EQ (rig.p.slicer.getFile(), juce::File());
    EXPECT_TRUE (rig.p.slicePlayer.sequencer.grooveOn.load());
    EXPECT_TRUE (rig.p.slicePlayer.sequencer.step (0, 0, 0).on.load());

    const auto text = saveText (rig.p);
    const auto saved = Json::parse (text);
    // Found files are saved first, then missing ones, so [gone, here] becomes [here, gone].
    EXPECT_EQ (saved["drums"][0]["files"], Json ({ path (here), path (gone) })); // found files first
    // Each layer moves with its file: here keeps 61 to 127 and gone keeps 1 to 60.
    EXPECT_EQ (saved["drums"][0]["layers"], Json::parse (R"([{"velHi":127,"velLo":61},{"velHi":60,"velLo":1}])")); // with them
    EXPECT_FALSE (saved["drums"][1].contains ("layers"));
    EXPECT_EQ (saved["drums"][1]["files"], Json ({ path (gone) }));
    EXPECT_EQ (saved["slicer"]["file"], path (goneLoop));
    EXPECT_EQ (saved["slicer"]["markers"], doc["slicer"]["markers"]);
    EXPECT_EQ (saved["slicer"]["slice_params"][0]["tag"], 3);
    EXPECT_EQ (saved["slicer"]["slice_params"][1]["reverse"], true);

    QoraPlugin reopened;
    restoreText (reopened, text);
    // Restoring the saved text and saving again gives identical text, so what is remembered about
    // missing files survives a second round.
    EXPECT_EQ (saveText (reopened), text);

    // Loading a loop by hand replaces the remembered one.
    ASSERT_TRUE (reopened.slicer.loadFile (rig.folder.file ("loop.wav")));
    EXPECT_EQ (Json::parse (saveText (reopened))["slicer"]["file"], path (rig.folder.file ("loop.wav")));
    // So does loading a sample into a pad that remembered a missing one.
    ASSERT_TRUE (reopened.drumEngine.kit.loadSample (1, here));
    EXPECT_EQ (Json::parse (saveText (reopened))["drums"][1]["files"], Json ({ path (here) }));
}

TEST (ProjectRestore, RouteIsSavedAndRestored)
{
    for (const auto* route : { "slicer", "drums" })
    {
        QoraPlugin a;
        a.slicerOwnsKeyboard = std::string (route) == "slicer" ? 1 : 0;
        const auto text = saveText (a);
        EXPECT_EQ (Json::parse (text)["route"], route);

        QoraPlugin b;
        // b starts with the opposite route, so a restore that left the route alone would fail.
        b.slicerOwnsKeyboard = std::string (route) == "slicer" ? 0 : 1;
        restoreText (b, text);
        EXPECT_EQ (b.slicerOwnsKeyboard.load(), a.slicerOwnsKeyboard.load()) << route;
    }
}

TEST (ProjectRestore, BpmSyncFollowsTheHostTempoWithoutAnEditor)
{
    TempFolder folder;
    const auto loop = folder.file ("loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0, 0.5f), 48000.0));
    Json doc;
    // Markers every 12000 frames make slice 0 12000 frames long, and the tempo is stretched from
    // 120 BPM.
    doc["slicer"] = { { "file", path (loop) }, { "markers", { 0, 12000, 24000, 36000 } }, { "bpm_sync", true }, { "original_bpm", 120.0 } };

    QoraPlugin p;
    p.prepareToPlay (48000.0, 512);
    p.clock.setBpm (60.0);
    restoreJson (p, doc);
    ASSERT_TRUE (p.stateRestored.exchange (false));

    // Returns slot's stretched length only when its set matches the current table's source and
    // play range, otherwise 0, so stale sets never count.
    const auto stretchedFrames = [&p] (int slot) {
        const auto set = p.slicePlayer.stretchedSetSnapshot();
        const auto table = p.slicePlayer.tableSnapshot();
        if (set == nullptr || table == nullptr || ! set->isReady (slot))
            return 0;
        const auto& s = table->slots[(size_t) slot];
        return set->matches (slot, table->source, s.playStart, s.playEnd) ? set->slots[(size_t) slot]->getNumSamples() : 0;
    };
    ASSERT_TRUE (qora::test::waitFor ([&] { return stretchedFrames (0) > 0; }, 10000));
    EXPECT_NEAR (stretchedFrames (0), 24000, 200); // 12000 frames at 120 BPM played at 60

    // A host tempo change and a marker edit each make the stretched slices stale: new passes follow.
    p.clock.setBpm (240.0);
    // 12000 frames at 120 BPM played at 240 give 6000, within 200 frames.
    ASSERT_TRUE (qora::test::waitFor ([&] { return std::abs (stretchedFrames (0) - 6000) < 200; }, 10000));
    p.slicer.moveMarker (1, 6000);
    p.slicer.publishToEngine (p.slicePlayer);
    // Moving marker 1 to 6000 makes slice 0 6000 frames long, and at 240 BPM that gives 3000.
    ASSERT_TRUE (qora::test::waitFor ([&] { return std::abs (stretchedFrames (0) - 3000) < 200; }, 10000));
}

TEST (ProjectRestore, MovedFilesAreFoundByNameOnRestoreAndByHandWithTheirFolder)
{
    TempFolder folder;
    folder.path().getChildFile ("samples").createDirectory();
    folder.path().getChildFile ("new").createDirectory();
    const auto snare = writeSample (folder, "samples/snare.wav");
    // The kick is not in the old folder but beside the project's snare, where a restore looks for
    // it by name.
    const auto kickMoved = writeSample (folder, "samples/kick.wav"); // moved beside another sample of the project
    const auto a = writeSample (folder, "new/a.wav");
    const auto b = writeSample (folder, "new/b.wav");
    ASSERT_TRUE (qora::test::writeWav (folder.file ("new/loop.wav"), qora::test::makeSine (2, 48000, 48000.0, 110.0, 0.5f), 48000.0));
    const auto old = [&folder] (const char* name) { return path (folder.file ("old").getChildFile (name)); };

    Json doc;
    doc["drums"] = Json::array ({ { { "files", { old ("kick.wav") } } },
                                  { { "files", { path (snare) } } },
                                  { { "files", { old ("a.wav") } } },
                                  { { "files", { path (snare), old ("b.wav"), old ("gone.wav") } } } });
    // The loop and a, b and gone point into an old folder that does not exist.
    doc["slicer"] = { { "file", old ("loop.wav") }, { "markers", { 0, 24000 } }, { "slice_params", Json::array ({ { { "tune", 5.0 } } }) } };

    QoraPlugin p;
    restoreJson (p, doc);
    ASSERT_TRUE (p.stateRestored.exchange (false));
    auto& kit = p.drumEngine.kit;
    // By name: kick.wav lies in the folder of the project's snare.
    EXPECT_EQ (kit.getPad (0).getSampleFile (0), kickMoved);
    EXPECT_TRUE (kit.getPad (0).getMissingFiles().empty());
    // The rest lies in a folder nobody knows about.
    EXPECT_EQ (kit.getPad (2).getSampleCount(), 0);
    // The four still missing are a, b, gone and the loop; the kick was found.
    EXPECT_EQ (qora::relocation::missingFiles (p).size(), 4u); // a, b, gone, loop

    // By hand: locating a.wav in new/ also finds b.wav and the loop of the same old folder.
    EXPECT_EQ (qora::relocation::locate (p, juce::File (old ("a.wav")), a), 3);
    EXPECT_EQ (kit.getPad (2).getSampleFile (0), a);
    ASSERT_EQ (kit.getPad (3).getSampleCount(), 2);
    EXPECT_EQ (kit.getPad (3).getSampleFile (1), b);
    EXPECT_EQ (kit.getPad (3).getMissingFiles(), std::vector<juce::File> { juce::File (old ("gone.wav")) });
    EXPECT_EQ (p.slicer.getFile(), folder.file ("new/loop.wav"));
    // The relinked loop keeps the document's markers and slice settings and is published to the
    // slice player.
    EXPECT_EQ (p.slicer.getMarkers(), (std::vector<int32_t> { 0, 24000 }));
    EXPECT_EQ (p.slicer.getSlices()[0].params.tune, 5.0f);
    EXPECT_NE (p.slicePlayer.tableSnapshot(), nullptr);

    const auto saved = Json::parse (saveText (p));
    EXPECT_EQ (saved["slicer"]["file"], path (folder.file ("new/loop.wav")));
    // Pad 3 lists its found files first (snare, b) and the still missing gone.wav after them.
    EXPECT_EQ (saved["drums"][3]["files"], Json ({ path (snare), path (b), old ("gone.wav") }));
    // A target that does not exist relinks nothing and returns 0.
    EXPECT_EQ (qora::relocation::locate (p, juce::File (old ("gone.wav")), folder.file ("new/none.wav")), 0);
}

TEST (ProjectRestore, BpmSyncAsksForPassesOnlyForTempoChangesAboveATenthOfABpm)
{
    TempFolder folder;
    const auto loop = folder.file ("loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0, 0.5f), 48000.0));
    QoraPlugin p;
    ASSERT_TRUE (p.slicer.loadFile (loop));
    p.slicer.autoSlice (4);
    p.slicer.publishToEngine (p.slicePlayer);
    p.clock.setBpm (120.0);
    auto& worker = *p.stretchThread;
    // Counts the passes the stretch worker has asked for so far.
    const auto requests = [&worker] { return worker.getWatchRequests(); };
    // The worker sleeps between its looks at the model; three more sleeps mean at least one
    // whole look since the last change.
    const auto looked = [] {
        const long before = qora::test::threadActivity ("qora-stretch").sleeps;
        return qora::test::waitFor ([before] { return qora::test::threadActivity ("qora-stretch").sleeps >= before + 3; }, 10000);
    };
    ASSERT_TRUE (looked());
    EXPECT_EQ (requests(), 0); // BPM SYNC off

    p.slicePlayer.bpmSync = true;
    // Turning BPM SYNC on at 120 BPM brings the first request.
    ASSERT_TRUE (qora::test::waitFor ([&] { return requests() == 1; }, 5000));
    struct Step
    {
        double bpm;
        int requests;
    };
    // Each change is measured from the tempo of the last request: 120.05 is 0.05 from 120 (none),
    // 120.2 is 0.2 away (request 2), 120.25 is 0.05 from 120.2 (none), and 90 brings request 3.
    for (const auto& step : { Step { 120.05, 1 }, Step { 120.2, 2 }, Step { 120.25, 2 }, Step { 90.0, 3 } })
    {
        p.clock.setBpm (step.bpm);
        // When a request is expected, the loop waits for it; otherwise it waits for a full look by
        // the worker, then checks that the count did not rise.
        if (step.requests > requests())
            ASSERT_TRUE (qora::test::waitFor ([&] { return requests() == step.requests; }, 5000)) << step.bpm;
        else
            ASSERT_TRUE (looked()) << step.bpm; // it looked at the new tempo: no request may follow
        EXPECT_EQ (requests(), step.requests) << step.bpm;
    }
    // The worker's target follows the last tempo that brought a request.
    EXPECT_DOUBLE_EQ (p.stretchThread->getTargetBpm(), 90.0);
}
