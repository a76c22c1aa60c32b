/*
 * Drives the editor's slicer panel against a live plugin model and checks what it shows and what
 * reaches the engine. Each test builds the processor and then its editor, and runs the same import
 * sequence: load a loop through the panel, wait for the background slicer jobs, then run the
 * editor's timer callback once before reading the panel. Model changes made directly, such as
 * slice params published to the engine, also show in the panel only after that timer call. The
 * key-text cases call a static function and need no fixture.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/SlicePlayer.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;

namespace
{
// Members are destroyed in reverse order, so the editor goes before the processor that created it;
// TearDown also resets it explicitly.
struct SlicerPanelTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        // The editor comes from the processor's own createEditor and is downcast to MainComponent,
        // so tests can reach the panel through getMainArea.
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }
    void TearDown() override { editor.reset(); }

    SlicerPanel& panel() { return editor->getMainArea().slicerPanel; }

    // A failed write is only recorded by EXPECT_TRUE and the path is still returned, so the test
    // goes on and fails later at the import instead.
    juce::File writeLoop (const juce::String& name)
    {
        const auto loop = uitest::eightHitLoop();
        const auto file = folder.file (name);
        EXPECT_TRUE (test::writeWav (file, loop, 44100.0, 16));
        return file;
    }

    // ASSERT_TRUE in a void helper returns only from the helper, so a failed load or timed-out
    // wait still lets the calling test continue after the recorded failure.
    void importLoop()
    {
        ASSERT_TRUE (panel().onLoadFile (writeLoop ("my loop.wav")));
        ASSERT_TRUE (waitForSlicerJobs (processor));
        // The timer callback comes after the wait, because the checks that follow read the panel
        // only once the finished job has been applied.
        editor->timerCallback();
    }

    test::TempFolder folder;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (SlicerPanelTest, EmptyPanel)
{
    editor->timerCallback();
    EXPECT_EQ (panel().inspector.getTitle(), "SELECT A SLICE");
    EXPECT_FALSE (panel().inspector.isEnabled());
    EXPECT_EQ (panel().padView.getNumPads(), 8);
    // REV and GATE are switches with room for their captions, inside the inspector.
    for (auto* b : { &panel().inspector.reverseButton, &panel().inspector.gateButton })
    {
        EXPECT_EQ (b->getWidth(), 60);
        EXPECT_LE (b->getRight(), panel().inspector.getWidth());
    }
    for (auto* b : { &panel().toolbar.importButton, &panel().toolbar.clearButton })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_GT (b->getWidth(), 40);
        EXPECT_GT (b->getHeight(), 10);
    }
    // The clear button's bounds are relative to the toolbar, so only the toolbar's vertical offset
    // is added before checking it lies inside the panel.
    EXPECT_TRUE (panel().getLocalBounds().contains (panel().toolbar.clearButton.getBoundsInParent()
                                                        .translated (0, panel().toolbar.getY())));
    saveSnapshot (snapshot (panel()), "slicer_panel_empty");
}

TEST_F (SlicerPanelTest, ImportShowsEightSlicesAndTheName)
{
    importLoop();
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
    EXPECT_EQ (panel().padView.getNumPads(), 8);
    EXPECT_EQ (panel().sequencerView.getRowCount(), 8);
    EXPECT_EQ (panel().inspector.getTitle(), "SLICE 1");
    EXPECT_EQ (panel().getFileLabelText(), "MY LOOP");
    EXPECT_TRUE (panel().getBpmText().endsWith (" BPM"));
    const auto sliced = snapshot (panel());
    saveSnapshot (sliced, "slicer_panel_sliced");
    // The waveform's sweep moves with its timer: its area is left out of the comparison.
    expectMatchesReference (sliced, "slicer_panel_sliced", { panel().getLocalArea (&panel().waveform, panel().waveform.getLocalBounds()) });

    // A failed import changes nothing.
    EXPECT_FALSE (panel().onLoadFile (folder.file ("missing.wav")));
    // The failed load returns false, yet the test still waits and runs the timer, so any late
    // result would show up in the label or slice count.
    ASSERT_TRUE (waitForSlicerJobs (processor));
    editor->timerCallback();
    EXPECT_EQ (panel().getFileLabelText(), "MY LOOP");
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
}

// Desktop drops in the editor: the first audio file of a mixed drop is loaded, on the waveform
// and on a drum pad alike; a drop without audio is answered with a message and changes nothing.
TEST_F (SlicerPanelTest, MixedDropsLoadTheirAudioFileAndDropsWithoutAudioSaySo)
{
    const auto notes = folder.file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    const auto loop = writeLoop ("dropped loop.wav");
    const juce::StringArray mixed { notes.getFullPathName(), loop.getFullPathName() };
    const juce::StringArray textOnly { notes.getFullPathName() };

    // The text file comes first in the drop, so loading the loop shows that non-audio entries are
    // skipped rather than the first entry taken.
    panel().waveform.filesDropped (mixed, 5, 5);
    ASSERT_TRUE (waitForSlicerJobs (processor));
    editor->timerCallback();
    EXPECT_EQ (processor.slicer.getFile(), loop);
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
    EXPECT_EQ (panel().getFileLabelText(), "DROPPED LOOP");

    auto& pads = editor->getMainArea().drumsPanel;
    pads.getPad (4).filesDropped (mixed, 5, 5);
    // Pad loads finish asynchronously, so this waits up to 10 seconds for the pad's sample name
    // instead of checking right away.
    ASSERT_TRUE (waitUntil ([&] { return pads.getPad (4).sampleName == "dropped loop"; }, 10000));
    EXPECT_EQ (processor.drumEngine.kit.getPad (4).getSampleFile (0), loop);
    EXPECT_TRUE (openMessageBoxTitles().isEmpty());

    panel().waveform.filesDropped (textOnly, 5, 5);
    pads.getPad (6).filesDropped (textOnly, 5, 5);
    // Both the pad loads and the slicer jobs are awaited, and messages are pumped, before the
    // message boxes are read; two titles are expected, one from the waveform and one from pad 6.
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    ASSERT_TRUE (waitForSlicerJobs (processor));
    pumpMessages();
    editor->timerCallback();
    EXPECT_EQ (openMessageBoxTitles(), juce::StringArray ({ AudioFileTypes::noAudioTitle, AudioFileTypes::noAudioTitle }));
    closeMessageBoxes();
    EXPECT_EQ (processor.slicer.getFile(), loop);
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u);
    EXPECT_EQ (panel().getFileLabelText(), "DROPPED LOOP");
    EXPECT_EQ (processor.drumEngine.kit.getPad (6).getSampleCount(), 0);
    EXPECT_EQ (processor.drumEngine.kit.getPad (4).getSampleFile (0), loop);
}

TEST_F (SlicerPanelTest, CountButtonsResliceWithinTheirLimits)
{
    importLoop();
    auto& bar = panel().toolbar;
    // Each minus click lowers the count by two from the imported eight: 8, 6, 4, 2, and a fourth
    // click stays at 2.
    for (int expected : { 6, 4, 2, 2 })
    {
        bar.minusButton.onClick();
        EXPECT_EQ (bar.getSliceCount(), expected);
        EXPECT_EQ (bar.getCountText(), juce::String (expected));
        EXPECT_EQ ((int) processor.slicer.getSlices().size(), expected);
    }
    // Starting from 62, one plus click reaches 64 and a second click stays at 64.
    bar.setSliceCount (62);
    bar.plusButton.onClick();
    EXPECT_EQ (bar.getSliceCount(), 64);
    EXPECT_EQ ((int) processor.slicer.getSlices().size(), 64);
    bar.plusButton.onClick();
    EXPECT_EQ (bar.getSliceCount(), 64);

    bar.autoButton.onClick();
    EXPECT_EQ (processor.slicer.getSlices().size(), 8u); // AUTO ignores the count
    EXPECT_EQ (bar.getSliceCount(), 64);
}

TEST_F (SlicerPanelTest, ResetToDefaultRepublishesTheSlice)
{
    importLoop();
    // The volume is changed on the model and published by hand, then the timer callback brings the
    // 0.4 into the dial.
    auto params = processor.slicer.getSlices()[0].params;
    params.volume = 0.4f;
    processor.slicer.setSliceParams (0, params);
    processor.slicer.publishToEngine (processor.slicePlayer);
    editor->timerCallback();
    auto& vol = panel().inspector.knob (SliceInspector::volume);
    EXPECT_NEAR (vol.getValue(), 0.4, 1e-3);
    // The table snapshot pointer is kept, so a republish after the reset shows up as a different
    // pointer.
    const auto before = processor.slicePlayer.tableSnapshot();

    vol.resetToDefault();
    EXPECT_DOUBLE_EQ (vol.getValue(), 1.0);
    EXPECT_FLOAT_EQ (processor.slicer.getSlices()[0].params.volume, 1.0f);
    EXPECT_NE (processor.slicePlayer.tableSnapshot(), before);

    // No slice shown: turning a dial raises nothing.
    panel().inspector.show (-1, SliceParams {});
    int raised = 0;
    panel().inspector.onParamsChanged = [&] (int, const SliceParams&) { ++raised; };
    // The notification is synchronous, so any raised callback would already have run when the
    // count is checked.
    vol.setValue (0.2, juce::sendNotificationSync);
    EXPECT_EQ (raised, 0);
}

TEST_F (SlicerPanelTest, WaveformClickSelectsAndAuditionsSliceZero)
{
    importLoop();
    int noteOns = 0, lastSlice = -1;
    // The wrapper counts each note-on and forwards it to the previous handler, so the player's
    // pending triggers stay in step with noteOns.
    auto previous = panel().onSliceNoteOn;
    panel().onSliceNoteOn = [&] (int s, float v) { ++noteOns; lastSlice = s; previous (s, v); };
    auto& wave = panel().waveform;
    // A real press in the middle of the first of eight slices.
    const int x = wave.xOfFrame (processor.slicer.getMarkers()[0]) + wave.getWidth() / 16;
    ASSERT_GT (x, 0);
    panel().select (5);
    wave.mouseDown (mouseEventAt (wave, { (float) x, (float) wave.getHeight() / 2 }));
    EXPECT_EQ (panel().getSelectedSlice(), 0);
    EXPECT_EQ (lastSlice, 0);
    EXPECT_EQ (noteOns, 2);
    EXPECT_EQ (panel().padView.getSelected(), 0);
    EXPECT_EQ (processor.slicePlayer.pendingTriggers(), 2);
    editor->timerCallback();
    EXPECT_EQ (panel().inspector.getTitle(), "SLICE 1");
}

TEST_F (SlicerPanelTest, StepsModeWithPatternAndPlayhead)
{
    importLoop();
    panel().setShowSequencer (true);
    EXPECT_TRUE (panel().sequencerView.isVisible());
    EXPECT_FALSE (panel().padView.isVisible());
    auto& seq = processor.slicePlayer.sequencer;
    // The pattern sets row 0 on steps 0, 4, 8 and 12, row 1 on 4 and 12, and row 2 on every even
    // step from 2 to 14, with step 6 at probability 0.5.
    for (int k = 0; k < 16; k += 4)
        seq.step (0, 0, k).on.store (true);
    seq.step (0, 1, 4).on.store (true);
    seq.step (0, 1, 12).on.store (true);
    for (int k = 2; k < 16; k += 2)
        seq.step (0, 2, k).on.store (true);
    seq.step (0, 2, 6).prob.store (0.5f);

    // The toggle state is set without notification and onClick is then called directly, so the
    // handler reads the new state as a real click would leave it.
    panel().playButton.setToggleState (true, juce::dontSendNotification);
    panel().playButton.onClick();
    EXPECT_TRUE (seq.isPlaying());
    EXPECT_EQ (panel().playButton.getButtonText(), "STOP");
    // The playhead is placed at step index 5 before the timer callback, so the snapshot shows it
    // mid-pattern.
    seq.currentStep.store (5);
    editor->timerCallback();
    saveSnapshot (snapshot (panel()), "slicer_panel_steps");

    panel().playButton.setToggleState (false, juce::dontSendNotification);
    panel().playButton.onClick();
    EXPECT_FALSE (seq.isPlaying());
    EXPECT_EQ (panel().playButton.getButtonText(), "PLAY");
    panel().setShowSequencer (false);
    EXPECT_TRUE (panel().padView.isVisible());
}

TEST_F (SlicerPanelTest, HeaderSwitchesReachTheEngine)
{
    importLoop();
    panel().noOverlapButton.setToggleState (true, juce::dontSendNotification);
    panel().noOverlapButton.onClick();
    EXPECT_TRUE (processor.slicePlayer.noOverlap.load());
    panel().grooveButton.setToggleState (true, juce::dontSendNotification);
    panel().grooveButton.onClick();
    EXPECT_TRUE (processor.slicePlayer.sequencer.grooveOn.load());
    panel().bpmSyncButton.setToggleState (true, juce::dontSendNotification);
    panel().bpmSyncButton.onClick();
    EXPECT_TRUE (processor.slicer.getBpmSync());
    EXPECT_TRUE (processor.slicePlayer.bpmSync.load());

    // The MIDI file is named after the loop, upper-cased with underscores: "my loop" gives a name
    // starting "MY_LOOP_pattern". The file is deleted afterwards.
    const auto midi = panel().midiChip.fileProvider();
    EXPECT_TRUE (midi.existsAsFile());
    EXPECT_EQ (midi.getFileName().upToFirstOccurrenceOf ("_pattern", false, false), "MY_LOOP");
    midi.deleteFile();

    panel().onClear();
    pumpMessages();
    EXPECT_EQ (panel().getFileLabelText(), "");
    EXPECT_EQ (panel().inspector.getTitle(), "SELECT A SLICE");
}

TEST (SlicerPanelKeyTest, KeyShownOnlyAboveConfidence055)
{
    struct Case { int key; bool minor; float confidence; bool shown; };
    // The limit is strict: 0.55 is hidden and 0.56 is shown. A key index of -1 is hidden even at
    // 0.9.
    for (const auto& c : { Case { 9, true, 0.5f, false }, Case { 9, true, 0.55f, false }, Case { 9, true, 0.56f, true },
                           Case { -1, false, 0.9f, false }, Case { 0, false, 0.9f, true } })
    {
        const KeyEstimate key { c.key, c.minor, c.confidence };
        EXPECT_EQ (SlicerPanel::keyText (key).isNotEmpty(), c.shown) << c.key << " " << c.confidence;
    }
    // Key index 0 is C, 9 with minor set gives "Am", and 3 gives "Eb".
    EXPECT_EQ (SlicerPanel::keyText ({ 0, false, 0.9f }), "C");
    EXPECT_EQ (SlicerPanel::keyText ({ 9, true, 0.9f }), "Am");
    EXPECT_EQ (SlicerPanel::keyText ({ 3, false, 0.7f }), "Eb");
}
