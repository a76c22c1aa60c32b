/*
 * Checks the editor's undo and redo: edits made through panels, menus, widgets and direct engine
 * writes each become one history step when commitEdit runs, and Cmd/Ctrl+Z and Shift+Cmd/Ctrl+Z go
 * through the editor's keyPressed, which returns false once there is nothing left to take back or
 * put back. engines() reads the live engines into one text line per item, so the tests compare
 * real state and not the document the history stores; difference() names the lines that differ.
 * Further tests cover the end of the redo chain, the step cap, drags as a single step, host
 * automation kept out of the history, the reset when a project loads, and host gestures on knob
 * drags.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "engine/drums/DrumEnums.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qora;
using namespace qora::uitest;

namespace
{
// JUCE's commandModifier is Cmd on macOS and Ctrl on other platforms.
const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

/** Records what the host hears of one parameter. */
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { events.push_back ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<std::string> events;
};

struct EditHistoryTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        // These tests do not need the home folder, so it is not kept.
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }

    void TearDown() override
    {
        // The drag test sets this global, so it is cleared before the next test.
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        pumpMessages();
    }

    /**
        What the engines hold, read from them directly (not through the document the history
        compares): the kit's name and folder, every pad's record and its samples with their velocity layers, the bus, the
        slicer's loop, markers and slices, the player's switches and every sequencer step and
        groove value. One line per item, so a difference names what differs.
    */
    std::vector<std::string> engines() const
    {
        std::vector<std::string> lines;
        // Each item builds its own stream and then adds it here as a single line.
        const auto add = [&lines] (std::ostringstream& o) { lines.push_back (o.str()); };
        const auto line = [] {
            std::ostringstream o;
            // Nine significant digits are enough for a float to round-trip, so any change at all
            // shows.
            o.precision (9); // every float to the last bit
            return o;
        };
        const auto& kit = processor.drumEngine.kit;
        auto kitLine = line();
        kitLine << "kit: " << kit.getName() << " in " << kit.getFolder().getFullPathName();
        add (kitLine);
        for (int i = 0; i < DrumKit::numPads; ++i)
        {
            const auto& pad = kit.getPad (i);
            const auto p = pad.getParams();
            auto o = line();
            o << "pad " << i << ": " << p.name << " note " << p.midiNote << " vol " << p.volume << " pan " << p.pan
              << " tune " << p.tune << " decay " << p.decay << " trim " << p.startTrim << ".." << p.endTrim << " "
              << enumWords::toWord (p.playbackMode) << " " << enumWords::toWord (p.velocityCurve) << " "
              << enumWords::toWord (p.rrMode) << " comp " << p.compressor.enabled << " " << p.compressor.threshold << " "
              << p.compressor.ratio << " " << p.compressor.attack << " " << p.compressor.release << " " << p.compressor.makeup
              << " eq " << p.eq.enabled;
            for (const auto* b : { &p.eq.lowShelf, &p.eq.midPeak, &p.eq.highShelf })
                o << " " << b->freq << "/" << b->gain << "/" << b->q;
            o << " sat " << p.saturation.enabled << " " << p.saturation.drive << " " << enumWords::toWord (p.saturation.type)
              << " filter " << p.velFilter.enabled << " " << p.velFilter.baseCutoff << " " << p.velFilter.maxCutoff << " "
              << p.velFilter.resonance << " mute " << p.muted << " solo " << p.soloed << " choke " << p.chokeGroup << " poly "
              << p.polyphony << " sends " << p.sendA << " " << p.sendB << " output " << p.output << " colour " << p.colour << " samples";
            // Each sample slot is listed with its velocity range, which keeps layers apart.
            for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            {
                const auto layer = pad.getSlotLayer (slot);
                o << " " << pad.getSampleFile (slot).getFullPathName() << " [" << layer.lo << "-" << layer.hi << "]";
            }
            // Files the pad could not find also count as state.
            for (const auto& missing : pad.getMissingFiles())
                o << " missing " << missing.getFullPathName();
            add (o);
        }
        const auto& e = processor.drumEngine;
        auto bus = line();
        bus << "bus: " << e.rvSize.load() << " " << e.rvMix.load() << " " << e.rvDamp.load() << " " << e.dlyTime.load() << " "
            << e.dlyFb.load() << " " << e.dlyMix.load();
        add (bus);
        const auto& slicer = processor.slicer;
        auto loop = line();
        loop << "loop: " << slicer.getFile().getFullPathName() << " at " << slicer.getOriginalBpm() << " BPM, sync "
             << slicer.getBpmSync() << ", markers";
        for (const auto m : slicer.getMarkers())
            loop << " " << m;
        add (loop);
        // One line per slice, holding its range, tag and all of its settings.
        for (const auto& slice : slicer.getSlices())
        {
            const auto& sp = slice.params;
            auto o = line();
            o << "slice " << slice.name << ": " << slice.start << ".." << slice.end << " tag " << (int) slice.tag << " vol "
              << sp.volume << " pan " << sp.pan << " tune " << sp.tune << " trim " << sp.startTrim << ".." << sp.endTrim
              << " rev " << sp.reverse << " fades " << sp.fadeIn << " " << sp.fadeOut << " gate " << sp.gate << " decay " << sp.decay;
            add (o);
        }
        const auto& player = processor.slicePlayer;
        const auto& seq = player.sequencer;
        auto switches = line();
        switches << "player: no overlap " << player.noOverlap.load() << ", output " << player.output.load() << ", sync " << player.bpmSync.load() << ", bank "
                 << seq.activeBank.load() << ", groove " << seq.grooveOn.load();
        for (const auto& g : seq.grooveOffsets)
            switches << " " << g.load();
        add (switches);
        // Every step in every bank and row is listed, with its on flag, probability and condition.
        for (int bank = 0; bank < StepSequencer::numBanks; ++bank)
            for (int row = 0; row < StepSequencer::numRows; ++row)
            {
                auto o = line();
                o << "steps " << bank << "/" << row << ":";
                for (int k = 0; k < StepSequencer::numSteps; ++k)
                {
                    const auto& step = seq.step (bank, row, k);
                    o << " " << step.on.load() << "/" << step.prob.load() << "/" << (int) step.cond.load();
                }
                add (o);
            }
        return lines;
    }

    /** The lines of `want` that `got` lacks, and the other way round. */
    static std::string difference (const std::vector<std::string>& want, const std::vector<std::string>& got)
    {
        // Comparison ignores order, and a repeated line counts as present if it appears once in
        // the other list.
        std::string text;
        for (const auto& line : want)
            if (std::find (got.begin(), got.end(), line) == got.end())
                text += "\n  want " + line;
        for (const auto& line : got)
            if (std::find (want.begin(), want.end(), line) == want.end())
                text += "\n  got  " + line;
        return text;
    }

    /** Runs the message loop until the pad loaders are done and what they posted has arrived. */
    void waitForPadLoads()
    {
        // Any failed assertion here ends only this helper, so callers carry on afterwards.
        ASSERT_TRUE (processor.padLoads.waitForAll (20000));
        pumpMessages();
    }

    /** A kit folder with kit.json: `pads` samples, with settings of its own on pad 1. */
    juce::File writeKit (const juce::String& name, int pads)
    {
        const auto kitFolder = folder.file (name);
        EXPECT_TRUE (kitFolder.createDirectory());
        // A separate kit, built only to be saved, which leaves the processor's kit alone.
        DrumKit kit;
        for (int i = 0; i < pads; ++i)
        {
            const auto f = kitFolder.getChildFile (name + " " + juce::String (i + 1) + ".wav");
            // Each pad's tone is 40 Hz above the last, so the files differ.
            EXPECT_TRUE (test::writeWav (f, test::makeSine (1, 2400, 48000.0, 100.0 + 40.0 * i, 0.5f, 0.02), 48000.0));
            EXPECT_TRUE (kit.loadSample (i, f));
        }
        auto p = kit.getPad (0).getParams();
        p.volume = 0.42f;
        p.tune = -3.0f;
        p.playbackMode = PlaybackMode::loop;
        p.compressor.enabled = true;
        p.compressor.ratio = 8.0f;
        kit.getPad (0).setParams (p);
        // Returns the kit file written by save.
        return kit.save (kitFolder, name.toStdString());
    }

    juce::File writeSample (const juce::String& name, float hz)
    {
        const auto f = folder.file (name);
        EXPECT_TRUE (test::writeWav (f, test::makeSine (1, 4800, 48000.0, hz, 0.5f, 0.05), 48000.0));
        return f;
    }

    void importLoop()
    {
        const auto file = folder.file ("loop.wav");
        ASSERT_TRUE (test::writeWav (file, eightHitLoop(), 44100.0, 16));
        ASSERT_TRUE (slicer().onLoadFile (file));
        // The import runs in the background, so the test waits for the slicer jobs.
        ASSERT_TRUE (waitForSlicerJobs (processor)); // the import runs in the background
        // A timer tick is called by hand to collect the finished import.
        editor->timerCallback();
        // Committing here keeps the import out of the first undoable edit.
        editor->commitEdit();
    }

    bool press (const juce::KeyPress& key) { return editor->keyPressed (key); }
    bool muted (int pad) { return processor.drumEngine.kit.getPad (pad).getParams().muted; }

    DrumsPanel& drums() { return editor->getMainArea().drumsPanel; }
    SlicerPanel& slicer() { return editor->getMainArea().slicerPanel; }

    test::TempFolder folder;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (EditHistoryTest, UndoTakesBackOnlyTheLatestMuteAndRedoPutsItBack)
{
    // Menu result 20 mutes the pad; a commit after each mute makes it a step of its own.
    drums().getPad (0).handleMenuResult (20);
    editor->commitEdit();
    drums().getPad (1).handleMenuResult (20);
    editor->commitEdit();
    ASSERT_TRUE (muted (0) && muted (1));

    EXPECT_TRUE (press (undoKey));
    EXPECT_TRUE (muted (0));
    EXPECT_FALSE (muted (1));
    EXPECT_FALSE (drums().getPad (1).muteButton.getToggleState()) << "the pad shows it";

    EXPECT_TRUE (press (redoKey));
    EXPECT_TRUE (muted (0) && muted (1));
    EXPECT_TRUE (drums().getPad (1).muteButton.getToggleState());

    // Plain Z still plays pad 13 and changes nothing; with nothing left to take back the keys go
    // to the host.
    EXPECT_TRUE (press (juce::KeyPress ('z')));
    // Two undos take back both mutes, which shows that the Z press added no step.
    EXPECT_TRUE (press (undoKey));
    EXPECT_TRUE (press (undoKey));
    EXPECT_FALSE (muted (0) || muted (1));
    // The history is empty, so the key is left unhandled.
    EXPECT_FALSE (press (undoKey));
}

// Every kind of edit is one step: one Ctrl+Z gives the model back as it was, Ctrl+Shift+Z as edited.
TEST_F (EditHistoryTest, EachKindOfEditIsUndoneByOneUndo)
{
    // The baseline is a loaded loop and a sample on pad 5, committed together so no case undoes
    // them.
    importLoop();
    processor.drumEngine.kit.loadSample (4, writeSample ("hat.wav", 880.0f));
    editor->refreshDrumSampleNames();
    editor->commitEdit();

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        std::function<void()> prepare = {}; // an earlier edit of its own, before the one undone
    };
    auto& seq = processor.slicePlayer.sequencer;
    // The cases run in order, and each starts from the state that the previous one left after its
    // redo.
    const Case cases[] {
        { "pad volume knob", [&] { drums().volKnob.setValue (0.3, juce::sendNotificationSync); } },
        { "mute", [&] { drums().getPad (2).handleMenuResult (20); } },
        { "solo", [&] { drums().getPad (3).handleMenuResult (21); } },
        { "choke group", [&] { drums().onChokeChanged (0, 3); } },
        { "sample load", [&] {
              // A drop loads in the background, so the case waits for the loaders and the posted
              // result.
              drums().getPad (6).filesDropped ({ writeSample ("kick.wav", 60.0f).getFullPathName() }, 5, 5);
              ASSERT_TRUE (processor.padLoads.waitForAll (10000));
              pumpMessages();
          } },
        { "sample clear", [&] { drums().getPad (4).handleMenuResult (2); } },
        { "pad paste", [&] { drums().getPad (9).handleMenuResult (11); },
          [&] {
              drums().volKnob.setValue (0.6, juce::sendNotificationSync);
              drums().getPad (0).handleMenuResult (10);
          } },
        { "new kit", [&] { editor->createNewKit(); } },
        { "reverb size", [&] { drums().sizeKnob.setValue (0.9, juce::sendNotificationSync); } },
        { "marker added", [&] { slicer().onAddMarker (30000); } },
        { "slicing mode", [&] { slicer().onAutoSlice (4); } },
        { "slice settings", [&] { slicer().inspector.knob (SliceInspector::volume).setValue (0.5, juce::sendNotificationSync); } },
        { "step", [&] { seq.step (0, 1, 5).on.store (true); } },
        { "bank", [&] { seq.activeBank.store (2); } },
        { "row paste", [&] { slicer().sequencerView.handleMenuResult (304, 5, -1); },
          [&] {
              seq.step (seq.activeBank.load(), 0, 3).on.store (true); // the view copies from the shown bank
              slicer().sequencerView.handleMenuResult (303, 0, -1);
          } },
        { "groove", [&] { slicer().onGroove (true); } },
        { "no overlap", [&] { slicer().onNoOverlap (true); } },
        { "pad output", [&] { drums().outputSelector.setSelectedId (4, juce::sendNotificationSync); } },
        { "every pad to its own output", [&] { drums().getPad (5).handleMenuResult (40); } },
        { "slicer output", [&] { slicer().outputSelector.setSelectedId (17, juce::sendNotificationSync); } },
        { "marker moved", [&] {
              const auto m = processor.slicer.getMarkers();
              // Moves marker 2 halfway to marker 3, and ending the drag completes the move.
              slicer().onMoveMarker (1, (m[1] + m[2]) / 2);
              slicer().onMarkerDragEnded (1);
          } },
        { "marker removed", [&] { slicer().onRemoveMarker (2); } },
        { "sliced again at transients", [&] {
              // Re-slicing runs as a slicer job, which a timer tick then collects.
              slicer().onTransient (1.0f);
              ASSERT_TRUE (waitForSlicerJobs (processor));
              editor->timerCallback();
          } },
        { "slice dropped on a pad", [&] { drums().onSliceDropped (10, 1); waitForPadLoads(); } },
        { "AUTOKIT", [&] {
              slicer().onAutoKit();
              waitForPadLoads();
              closeMessageBoxes();
          } },
        { "kit chosen in the library", [&] { drums().onKitSelected (writeKit ("Library Kit", 5)); waitForPadLoads(); } },
        { "kit imported", [&] {
              const auto sfz = folder.file ("imported.sfz");
              ASSERT_TRUE (test::writeWav (folder.file ("imported_kick.wav"), test::makeSine (1, 2400, 44100.0, 55.0, 0.7f, 0.03), 44100.0));
              // Two regions that use the same sample, on notes 36 and 38, with the second one 6 dB
              // down.
              ASSERT_TRUE (sfz.replaceWithText ("<region> sample=imported_kick.wav key=36\n<region> sample=imported_kick.wav key=38 volume=-6\n"));
              drums().onKitSelected (sfz);
              waitForPadLoads();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.prepare)
        {
            c.prepare();
            editor->commitEdit();
        }
        const auto before = engines();
        c.edit();
        editor->commitEdit();
        const auto after = engines();
        // An edit that changed nothing would make the undo check prove nothing.
        ASSERT_FALSE (before == after) << "the edit changed nothing";
        ASSERT_TRUE (press (undoKey));
        // On failure, the lines that differ are printed.
        EXPECT_TRUE (engines() == before) << "undone:" << difference (before, engines());
        ASSERT_TRUE (press (redoKey));
        EXPECT_TRUE (engines() == after) << "redone:" << difference (after, engines());
    }
}

TEST_F (EditHistoryTest, ANewEditEndsTheRedoChainAndTheOldestStepsGoPastTheCap)
{
    // Undo one of two mutes, then mute a third pad: the undone mute cannot come back.
    drums().getPad (0).handleMenuResult (20);
    editor->commitEdit();
    drums().getPad (1).handleMenuResult (20);
    editor->commitEdit();
    ASSERT_TRUE (press (undoKey));
    drums().getPad (2).handleMenuResult (20);
    editor->commitEdit();
    EXPECT_FALSE (press (redoKey));
    EXPECT_TRUE (muted (0) && ! muted (1) && muted (2));
    ASSERT_TRUE (press (undoKey));
    ASSERT_TRUE (press (undoKey));
    EXPECT_FALSE (muted (0) || muted (1) || muted (2));
    EXPECT_FALSE (press (undoKey));

    // More edits than the history keeps: the latest ones go back one by one, the oldest stay.
    const int kept = (int) EditHistory::maxSteps, extra = 5;
    auto& volume = drums().volKnob;
    for (int i = 1; i <= kept + extra; ++i)
    {
        // Each step sets a distinct volume: i/1000, from 0.001 up to (kept + 5)/1000.
        volume.setValue (i / 1000.0, juce::sendNotificationSync);
        editor->commitEdit();
    }
    // The history holds only the newest kept steps.
    EXPECT_EQ (processor.history.numUndoSteps(), kept);
    for (int i = 0; i < kept; ++i)
        ASSERT_TRUE (press (undoKey)) << i;
    EXPECT_FALSE (press (undoKey));
    // The five oldest steps are gone, so undo stops at the fifth value, 5/1000 = 0.005.
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (0).getParams().volume, extra / 1000.0f);
    for (int i = 0; i < kept; ++i)
        ASSERT_TRUE (press (redoKey)) << i;
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (0).getParams().volume, (kept + extra) / 1000.0f);
}

TEST_F (EditHistoryTest, ADragIsOneStepAndHostAutomationIsNoEdit)
{
    const float start = processor.drumEngine.kit.getPad (0).getParams().volume;
    // With the left button held, repeated commits are merged into the same step.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    for (double v : { 0.8, 0.6, 0.4, 0.2 })
    {
        drums().volKnob.setValue (v, juce::sendNotificationSync);
        editor->commitEdit(); // the timer ticks during the drag
    }
    juce::ModifierKeys::currentModifiers = {};
    // The commit after the button is released closes the drag as one step.
    editor->commitEdit();

    // The host moves pad 2's volume meanwhile: not an edit of ours, and undo leaves it.
    auto* hostVolume = processor.hostParameters.pad (1, "Volume");
    hostVolume->setValue (hostVolume->toNormalised (0.33f));
    // This commit must not record the host's change.
    editor->commitEdit();

    EXPECT_TRUE (press (undoKey));
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (0).getParams().volume, start);
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (1).getParams().volume, 0.33f);
    // A second undo fails because the drag made one step and automation made none.
    EXPECT_FALSE (press (undoKey)) << "the drag was one step and automation none";
}

TEST_F (EditHistoryTest, LoadingAProjectClearsTheHistory)
{
    drums().getPad (0).handleMenuResult (20);
    editor->commitEdit();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // Loading a saved state counts as opening a project.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    editor->commitEdit();
    EXPECT_FALSE (press (undoKey));
    // Loading the state clears the history, while the mute that was saved is kept.
    EXPECT_TRUE (muted (0));
}

TEST_F (EditHistoryTest, KnobDragsAreHostGesturesAndHostChangesMoveTheKnob)
{
    auto* volume = processor.hostParameters.pad (0, "Volume");
    HostListener listener;
    volume->addListener (&listener);

    auto& knob = drums().volKnob;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The press is at the knob's centre, and each drag event carries that centre as its start.
    knob.mouseDown (mouseEventAt (knob, centre, left, centre));
    for (float dy : { 10.0f, 25.0f, 40.0f })
        knob.mouseDrag (mouseEventAt (knob, centre.translated (0.0f, dy), left, centre));
    knob.mouseUp (mouseEventAt (knob, centre.translated (0.0f, 40.0f), {}, centre));
    volume->removeListener (&listener);

    ASSERT_GE (listener.events.size(), 3u);
    EXPECT_EQ (listener.events.front(), "begin");
    EXPECT_EQ (listener.events.back(), "end");
    // A whole drag makes exactly one gesture, with at least one value in between.
    EXPECT_EQ (std::count (listener.events.begin(), listener.events.end(), "begin"), 1);
    EXPECT_GE (std::count (listener.events.begin(), listener.events.end(), "value"), 1);
    EXPECT_LT (processor.drumEngine.kit.getPad (0).getParams().volume, 1.0f) << "dragging down lowers it";
    // The host parameter ends up at the knob's value.
    EXPECT_NEAR (volume->getValue(), (float) knob.getValue(), 1.0e-6f);

    // A host change shows on the knob with the next tick.
    volume->setValue (volume->toNormalised (0.25f));
    // A timer tick carries host changes onto the widgets.
    editor->timerCallback();
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 0.25f);
    auto* mute = processor.hostParameters.pad (0, "Mute");
    mute->setValue (1.0f);
    editor->timerCallback();
    EXPECT_TRUE (drums().getPad (0).muteButton.getToggleState());
}
