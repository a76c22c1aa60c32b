/*
 * Checks that the editor's controls show the processor's current state, not a stale copy, after
 * changes made outside the editor: kit load, NEW, paste, state restore, AUTOKIT, reopening,
 * missing-file recovery, the tour, a quick pad click and saving over an existing kit. Each test
 * gets a fresh home and a processor prepared at 48 kHz with 512-sample blocks. The tour is marked
 * seen, so the editor opens straight to its panels. State is set on the processor or kit first.
 * The editor is then opened through openEditor, which pumps messages so work posted during
 * construction has run before any control is read.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <nlohmann/json.hpp>

#include <memory>

using namespace qora;
using namespace qora::uitest;

namespace
{
struct EditorTruthTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Without this the editor would start its main tour on open, as it does for a first start,
        // and the overlay would sit over the panels.
        processor.tourSeen = true;
        // Matches the 512-sample buffers that AQuickClickOnASliceStillSounds pushes through
        // processBlock.
        processor.prepareToPlay (48000.0, 512);
    }

    std::unique_ptr<MainComponent> openEditor()
    {
        auto editor = std::unique_ptr<MainComponent> (static_cast<MainComponent*> (processor.createEditor()));
        pumpMessages();
        return editor;
    }

    // The same kit object the drums panel reads and writes, so a change here is an outside change
    // the editor must pick up.
    DrumKit& kit() { return processor.drumEngine.kit; }

    /** A record far from every default, for pad `pad`. */
    void setOddRecord (int pad, float volume)
    {
        // Read, modify, write back: fields not set below keep the pad's current values.
        auto p = kit().getPad (pad).getParams();
        p.volume = volume;
        p.pan = -0.4f;
        p.tune = 7.0f;
        p.decay = 0.0f; // OFF: the knob's own default (0.5 s) must not leak into the pad
        p.sendA = 0.3f;
        p.sendB = 0.6f;
        p.saturation.drive = 0.9f;
        p.compressor.enabled = true;
        // The choke selector shows this as item id 3, because its ids are the group plus one.
        p.chokeGroup = 2;
        kit().getPad (pad).setParams (p);
    }

    /** The inspector shows exactly the selected pad's record. */
    void expectInspectorShows (DrumsPanel& drums, const char* when)
    {
        // Reads the record of whichever pad the panel has selected, not a fixed pad, so the check
        // also holds if the selection moves.
        const auto p = kit().getPad (drums.getSelectedPad()).getParams();
        EXPECT_FLOAT_EQ ((float) drums.volKnob.getValue(), p.volume) << when;
        EXPECT_FLOAT_EQ ((float) drums.panKnob.getValue(), p.pan) << when;
        EXPECT_FLOAT_EQ ((float) drums.tuneKnob.getValue(), p.tune) << when;
        EXPECT_FLOAT_EQ ((float) drums.decayKnob.getValue(), p.decay) << when;
        EXPECT_FLOAT_EQ ((float) drums.driveKnob.getValue(), p.saturation.drive) << when;
        EXPECT_FLOAT_EQ ((float) drums.revKnob.getValue(), p.sendA) << when;
        EXPECT_FLOAT_EQ ((float) drums.dlyKnob.getValue(), p.sendB) << when;
        EXPECT_EQ (drums.compButton.getToggleState(), p.compressor.enabled) << when;
        EXPECT_EQ (drums.eqButton.getToggleState(), p.eq.enabled) << when;
        EXPECT_EQ (drums.satButton.getToggleState(), p.saturation.enabled) << when;
        // Ids start at 1, so group 0 (none) is id 1 and group 2 is id 3.
        EXPECT_EQ (drums.chokeSelector.getSelectedId(), p.chokeGroup + 1) << when;
    }

    QoraPlugin processor;
};
} // namespace

TEST_F (EditorTruthTest, InspectorFollowsThePadRecordAfterEveryOutsideChange)
{
    qora::test::TempFolder folder;
    // Set before the editor exists, so the first check covers what the editor reads when it is
    // built.
    setOddRecord (0, 0.42f);
    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;
    ASSERT_EQ (drums.getSelectedPad(), 0);
    expectInspectorShows (drums, "open");

    // A first VOL move changes only the volume: no stale knob value reaches the pad.
    const auto before = kit().getPad (0).getParams();
    // Synchronous notification makes the knob's listener write the pad before the next line reads
    // it back.
    drums.volKnob.setValue (0.8, juce::sendNotificationSync);
    const auto after = kit().getPad (0).getParams();
    EXPECT_FLOAT_EQ (after.volume, 0.8f);
    EXPECT_EQ (after.pan, before.pan);
    EXPECT_EQ (after.tune, before.tune);
    EXPECT_EQ (after.decay, before.decay);
    EXPECT_EQ (after.sendA, before.sendA);

    // Kit load.
    auto record = DrumKit::defaultParams (0);
    record.volume = 0.25f;
    record.tune = -5.0f;
    kit().getPad (0).setParams (record);
    const auto kitFile = kit().save (folder.path().getChildFile ("kit"), "Odd");
    ASSERT_TRUE (kitFile.existsAsFile());
    setOddRecord (0, 0.9f);
    ASSERT_TRUE (kit().load (kitFile));
    editor->refreshDrumSampleNames(); // what the loader posts when it has finished
    expectInspectorShows (drums, "kit load");
    EXPECT_FLOAT_EQ ((float) drums.tuneKnob.getValue(), -5.0f);

    // NEW.
    setOddRecord (0, 0.33f);
    // Resets the kit while the odd record (volume 0.33) is on pad 0; the inspector must follow the
    // reset record.
    editor->createNewKit();
    expectInspectorShows (drums, "new");

    // Paste.
    setOddRecord (5, 0.66f);
    // Copies pad 5's record (volume 0.66) onto the selected pad 0. The pump then lets any refresh
    // the paste posts run before the check.
    drums.onCopyPad (5);
    drums.onPastePad (0);
    pumpMessages();
    expectInspectorShows (drums, "paste");
    // 0.66 can only come from pad 5, so this proves pad 0 received the pasted record rather than
    // keeping its own.
    EXPECT_FLOAT_EQ ((float) drums.volKnob.getValue(), 0.66f);

    // Restore.
    const std::string doc = R"({"drums":[{"volume":0.125,"tune":2.0,"send_a":0.5,"comp_on":false,"sat_on":true,"choke_group":4}]})";
    processor.setStateInformation (doc.data(), (int) doc.size());
    // Called directly so the editor's periodic sync runs now, instead of waiting for its timer.
    editor->timerCallback();
    expectInspectorShows (drums, "restore");
    EXPECT_FLOAT_EQ ((float) drums.volKnob.getValue(), 0.125f);
}

TEST_F (EditorTruthTest, AutoKitRefreshesTheInspectorOfTheSelectedPad)
{
    qora::test::TempFolder folder;
    const auto loop = folder.file ("beat.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (1, 40000, 44100.0, 60.0, 0.8f, 0.05), 44100.0));
    ASSERT_TRUE (processor.slicer.loadFile (loop));
    processor.slicer.autoSlice (4);
    for (int i = 0; i < 4; ++i)
        processor.slicer.setSliceTag (i, 1); // kicks: AUTOKIT fills pad 1 with kick defaults
    // Choke group 2 on the selected pad, so AUTOKIT writing the kick defaults shows as the group
    // going back to 0.
    setOddRecord (0, 0.2f);
    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;
    editor->getMainArea().slicerPanel.onAutoKit();
    // AUTOKIT loads pads in the background; waits for all of them, with 10000 as the limit, before
    // anything is checked.
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    pumpMessages();
    EXPECT_EQ (kit().getPad (0).getParams().chokeGroup, 0); // AUTOKIT wrote the kick's defaults...
    expectInspectorShows (drums, "autokit");                // ...and the inspector shows them
    // Dismisses any alert window still open with result 0, then pumps, so no modal window outlives
    // the editor.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            w->exitModalState (0);
    pumpMessages();
}

TEST_F (EditorTruthTest, AReopenedEditorShowsTheSwitchesAndTheLoopAsTheyAre)
{
    qora::test::TempFolder folder;
    const auto loop = folder.file ("Break Loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0), 48000.0));
    ASSERT_TRUE (processor.slicer.loadFile (loop));
    // All four switches are set on the processor before the editor opens; the checks below need
    // the new editor to read them on construction.
    processor.slicePlayer.noOverlap = true;
    processor.slicePlayer.sequencer.grooveOn = true;
    processor.slicePlayer.sequencer.setPlaying (true);
    processor.slicerOwnsKeyboard = 1;

    auto editor = openEditor();
    auto& slicer = editor->getMainArea().slicerPanel;
    // The label is the file name without its extension, in capitals: "Break Loop.wav" shows as
    // "BREAK LOOP".
    EXPECT_EQ (slicer.getFileLabelText(), "BREAK LOOP");
    EXPECT_TRUE (slicer.isNoOverlapShown());
    EXPECT_TRUE (slicer.isGrooveShown());
    EXPECT_TRUE (slicer.playButton.getToggleState());
    EXPECT_EQ (slicer.playButton.getButtonText(), "STOP");
    EXPECT_EQ (editor->getMainArea().keyboardRoute, 1);
}

TEST_F (EditorTruthTest, MissingFilesAreMarkedAndLocatedByHand)
{
    qora::test::TempFolder folder;
    // The files now live in new/ (kick, hat, loop) and lib/ (snare, clap); old/ is never created.
    folder.path().getChildFile ("new").createDirectory();
    const auto kick = folder.file ("new/kick.wav");
    const auto hat = folder.file ("new/hat.wav");
    const auto loop = folder.file ("new/loop.wav");
    for (const auto& f : { kick, hat })
        ASSERT_TRUE (qora::test::writeWav (f, qora::test::makeSine (1, 4000, 48000.0, 220.0), 48000.0));
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0), 48000.0));
    const auto old = folder.path().getChildFile ("old");
    // By name: snare.wav moved into the folder of another sample the project holds.
    folder.path().getChildFile ("lib").createDirectory();
    const auto snare = folder.file ("lib/snare.wav");
    const auto clap = folder.file ("lib/clap.wav");
    for (const auto& f : { snare, clap })
        ASSERT_TRUE (qora::test::writeWav (f, qora::test::makeSine (1, 4000, 48000.0, 330.0), 48000.0));

    nlohmann::json doc;
    // Pads 0 and 1 point into the absent old/ folder. Pad 2 points to a snare.wav in elsewhere/,
    // which is absent, while lib/ holds one. Pad 3 points to lib/clap.wav, which exists.
    doc["drums"] = { { { "files", { old.getChildFile ("kick.wav").getFullPathName().toStdString() } } },
                     { { "files", { old.getChildFile ("hat.wav").getFullPathName().toStdString() } } },
                     { { "files", { folder.file ("elsewhere/snare.wav").getFullPathName().toStdString() } } },
                     { { "files", { clap.getFullPathName().toStdString() } } } };
    // The loop also points into old/, with markers at 0 and 24000 that must survive relocation.
    doc["slicer"] = { { "file", old.getChildFile ("loop.wav").getFullPathName().toStdString() }, { "markers", { 0, 24000 } } };
    const auto text = doc.dump();
    processor.setStateInformation (text.data(), (int) text.size());

    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;
    auto& slicer = editor->getMainArea().slicerPanel;
    // Pad 2 was resolved to lib/snare.wav because lib/ is the folder of pad 3's clap, which the
    // project holds.
    EXPECT_EQ (drums.getPad (2).sampleName, "snare"); // found by name when the project was opened
    EXPECT_EQ (kit().getPad (2).getSampleFile (0), snare);
    // An unresolved pad shows its name followed by " (missing)" and keeps the path it looked for.
    EXPECT_EQ (drums.getPad (0).sampleName, "kick (missing)");
    EXPECT_EQ (drums.getPad (0).missingFile, old.getChildFile ("kick.wav"));
    EXPECT_EQ (slicer.getFileLabelText(), "LOOP (MISSING)");
    EXPECT_EQ (slicer.waveform.missingFile, old.getChildFile ("loop.wav"));

    // "Locate..." on pad 1 picks the kick; the hat and the loop of the same old folder follow.
    drums.getPad (0).onLocate (0, drums.getPad (0).missingFile, kick);
    EXPECT_EQ (kit().getPad (0).getSampleFile (0), kick);
    EXPECT_EQ (kit().getPad (1).getSampleFile (0), hat);
    EXPECT_EQ (processor.slicer.getFile(), loop);
    // The relocated loop keeps the markers from the document rather than being sliced afresh.
    EXPECT_EQ (processor.slicer.getMarkers(), (std::vector<int32_t> { 0, 24000 }));
    EXPECT_EQ (drums.getPad (0).sampleName, "kick");
    // An empty File means the pad is no longer marked missing.
    EXPECT_EQ (drums.getPad (1).missingFile, juce::File());
    EXPECT_EQ (slicer.getFileLabelText(), "LOOP");
    EXPECT_EQ (slicer.waveform.missingFile, juce::File());
}

TEST_F (EditorTruthTest, TheTourEndsOnTheRouteItStartedFrom)
{
    // Runs once from DRUMS (0) and once from SLICER (1), so a tour that always ends on one route
    // fails one pass.
    for (const int route : { 0, 1 })
    {
        processor.slicerOwnsKeyboard = route;
        auto editor = openEditor();
        editor->startMainTour();
        auto& tour = editor->getTourOverlay();
        while (tour.isActive())
            tour.next(); // the steps switch to DRUMS and then to SLICER
        pumpMessages();
        // Both the processor's shared route and the main area's copy must be back on the starting
        // route.
        EXPECT_EQ (processor.slicerOwnsKeyboard.load(), route);
        EXPECT_EQ (editor->getMainArea().keyboardRoute, route);
    }
}

TEST_F (EditorTruthTest, AQuickClickOnASliceStillSounds)
{
    qora::test::TempFolder folder;
    const auto loop = folder.file ("loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 220.0, 0.5f), 48000.0));
    ASSERT_TRUE (processor.slicer.loadFile (loop));
    processor.slicer.autoSlice (4);
    auto params = processor.slicer.getSlices()[1].params;
    params.gate = true; // a gated slice stops at its release
    processor.slicer.setSliceParams (1, params);
    // Copies the slicer's slices, including the gated one, into the slice player that processBlock
    // uses.
    processor.slicer.publishToEngine (processor.slicePlayer);
    auto editor = openEditor();
    auto& pads = editor->getMainArea().slicerPanel.padView;

    // Runs one 512-sample block with no MIDI and reports whether the peak of channel 0 over those
    // 512 samples is above 0.01.
    const auto sounding = [this] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 0, 512) > 0.01f;
    };
    pads.onPadPressed (1);
    // Press and release both arrive before any block runs, so a release that simply cancelled the
    // pending press would leave the slice silent.
    pads.onPadReleased (1); // released before the audio thread ran a single block
    // Two blocks in a row must still sound, because the release is held back for the minimum
    // audition time.
    EXPECT_TRUE (sounding());
    EXPECT_TRUE (sounding());
    // After the minimum audition time the release arrives and the gated slice stops.
    ASSERT_TRUE (waitUntil ([&] {
        sounding();
        return ! sounding();
    }, 5000));
}

TEST_F (EditorTruthTest, SavingAKitOverAnExistingKitAsksFirst)
{
    qora::test::TempFolder folder;
    const auto existing = folder.path().getChildFile ("Mine");
    ASSERT_TRUE (existing.createDirectory());
    // A folder that already holds a kit.json counts as an existing kit to be replaced.
    ASSERT_TRUE (existing.getChildFile ("kit.json").replaceWithText ("{\"name\":\"Mine\"}"));
    auto editor = openEditor();

    // The first AlertWindow among the top-level windows, or null when none is open.
    const auto topAlert = [] () -> juce::AlertWindow* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return w;
        return nullptr;
    };

    int saves = 0;
    // "Fresh" does not exist yet, so the save runs at once and its callback is called
    // synchronously.
    editor->saveKitAsking (folder.path().getChildFile ("Fresh"), [&] { ++saves; });
    EXPECT_EQ (saves, 1); // nothing to replace: saved at once
    EXPECT_EQ (topAlert(), nullptr);

    // Answer 0 cancels and 1 replaces; after each answer the count must be 1 + answer, that is 1
    // after Cancel and 2 after Replace.
    for (const int answer : { 0, 1 }) // Cancel, then Replace
    {
        editor->saveKitAsking (existing, [&] { ++saves; });
        pumpMessages();
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Replace kit?");
        // The cancelled round added no save, so both rounds start from the single save made for
        // "Fresh".
        EXPECT_EQ (saves, 1 + 0); // asked, not saved yet
        // Ends the alert with the answer as its result, as a click on that button would.
        alert->exitModalState (answer);
        pumpMessages();
        EXPECT_EQ (saves, 1 + answer);
    }
}
