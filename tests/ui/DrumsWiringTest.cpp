/*
 * Drives the drum panel of a real editor as a user would, then checks both the plugin's drum kit
 * and what the panel shows. SetUp gives each test a fresh home folder named after the test, marks
 * the tour as seen and builds the editor. TearDown destroys the editor and then pumps the message
 * queue. Pad sample loads run in the background and report back by a posted message, so tests wait
 * on the panel's state or on the processor's padLoads before they check anything. Helpers write
 * short WAV files into a temporary folder that each test owns.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"
#include "engine/drums/KitScanner.h"
#include "ui/MainComponent.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;

namespace
{
struct DrumsWiringTest : ::testing::Test
{
    void SetUp() override
    {
        // Skips the test where no display is available, because the editor needs one.
        MORVA_REQUIRE_DISPLAY();
        // The home folder is kept because the SFZ import test builds its kit library under it.
        home = useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Marks the tour as seen before the editor is created.
        processor.tourSeen = true;
        // createEditor returns a base-class pointer, and the tests need the MainComponent API.
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }

    void TearDown() override
    {
        // The editor goes first, and only then does the queue get pumped.
        editor.reset();
        pumpMessages();
    }

    juce::File writeSample (const juce::String& name)
    {
        const auto f = folder.file (name);
        // A one-channel 220 Hz sine of 4800 samples at 48 kHz, which lasts 0.1 s.
        EXPECT_TRUE (test::writeWav (f, test::makeSine (1, 4800, 48000.0, 220.0, 0.5f, 0.05), 48000.0));
        return f;
    }

    /** Waits for a background load to land and for its posted message to reach the panel. */
    static bool waitFor (const std::function<bool()>& done) { return waitUntil (done, 10000); }

    // The panel is reached through the live editor, so this is only valid while editor is set.
    DrumsPanel& panel() { return editor->getMainArea().drumsPanel; }
    DrumKit& kit() { return processor.drumEngine.kit; }

    /** A mono file of constant `level` (its level tells which sample a pad picked). */
    juce::File writeLevel (const juce::File& f, float level)
    {
        // Every one of the 256 samples holds the same value, so any sample read back shows which
        // file is loaded.
        juce::AudioBuffer<float> b (1, 256);
        for (int i = 0; i < 256; ++i)
            b.setSample (0, i, level);
        // Written as 32-bit so the level survives without quantisation.
        EXPECT_TRUE (test::writeWav (f, b, 44100.0, 32));
        return f;
    }

    juce::File home;
    test::TempFolder folder;
    // Declared before editor, so members are destroyed in reverse order and the editor always goes
    // before the processor.
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (DrumsWiringTest, FileDroppedOnPadThreeLoadsAndShowsItsName)
{
    const auto file = writeSample ("Snare Crack.wav");
    // The drop also holds a text file, which must be ignored; pad index 2 is the third pad.
    panel().getPad (2).filesDropped ({ folder.file ("notes.txt").getFullPathName(), file.getFullPathName() }, 5, 5);
    // The name shown is the file name without its extension.
    ASSERT_TRUE (waitFor ([&] { return panel().getPad (2).sampleName == "Snare Crack"; }));
    EXPECT_EQ (kit().getPad (2).getSampleCount(), 1);
    EXPECT_EQ (kit().getPad (2).getSampleFile (0), file);
    // No other pad may pick up the dropped file.
    for (int pad : { 0, 1, 3 })
        EXPECT_EQ (kit().getPad (pad).getSampleCount(), 0) << pad;
}

TEST_F (DrumsWiringTest, AFileThatCannotBeReadLeavesThePadAndItsName)
{
    const auto good = writeSample ("Kick.wav");
    panel().getPad (1).filesDropped ({ good.getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitFor ([&] { return panel().getPad (1).sampleName == "Kick"; }));

    const auto broken = folder.file ("Broken.wav");
    // A file that has a .wav name but holds text, so the decode fails.
    broken.replaceWithText ("this is not audio");
    panel().getPad (1).filesDropped ({ broken.getFullPathName() }, 5, 5);
    // The name is expected to stay unchanged, so there is no state to poll; the test waits for
    // every loader instead.
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    // Delivers any message the failed load posted before the name is checked.
    pumpMessages();
    EXPECT_EQ (panel().getPad (1).sampleName, "Kick");
    EXPECT_EQ (kit().getPad (1).getSampleFile (0), good);
}

TEST_F (DrumsWiringTest, CopyPadOnePasteOnPadFiveKeepsNameNoteAndColour)
{
    // getParams hands back a copy that is edited and then written back with setParams.
    auto source = kit().getPad (0).getParams();
    source.volume = 0.3f;
    source.tune = 5.0f;
    source.muted = true;
    source.chokeGroup = 4;
    source.polyphony = 1;
    source.sendA = 0.7f;
    source.name = "Source";
    source.colour = 0x112233;
    kit().getPad (0).setParams (source);
    auto target = kit().getPad (4).getParams();
    target.name = "Target";
    target.midiNote = 99;
    target.colour = 0x445566;
    kit().getPad (4).setParams (target);

    // Nothing has been copied yet, so paste is unavailable.
    EXPECT_FALSE (panel().canPaste());
    // Menu result 10 copies pad 1 to the clipboard, and canPaste confirms it.
    panel().getPad (0).handleMenuResult (10);
    EXPECT_TRUE (panel().canPaste());
    // Menu result 11 pastes onto pad 5.
    panel().getPad (4).handleMenuResult (11);
    pumpMessages();

    const auto pasted = kit().getPad (4).getParams();
    EXPECT_FLOAT_EQ (pasted.volume, 0.3f);
    EXPECT_FLOAT_EQ (pasted.tune, 5.0f);
    EXPECT_TRUE (pasted.muted);
    EXPECT_EQ (pasted.chokeGroup, 4);
    EXPECT_EQ (pasted.polyphony, 1);
    EXPECT_FLOAT_EQ (pasted.sendA, 0.7f);
    // The pad's identity, meaning its name, MIDI note and colour, stays with the target, while
    // every sound setting comes from the source.
    EXPECT_EQ (pasted.name, "Target");
    EXPECT_EQ (pasted.midiNote, 99);
    EXPECT_EQ (pasted.colour, 0x445566u);
    // The posted refresh shows the pasted mute state on pad 5.
    EXPECT_TRUE (panel().getPad (4).muteButton.getToggleState());
}

TEST_F (DrumsWiringTest, NewKitLeavesNotes36To51AndNoSamples)
{
    const auto file = writeSample ("kick.wav");
    // loadSample on the kit is synchronous and reports success.
    ASSERT_TRUE (kit().loadSample (3, file));
    auto p = kit().getPad (7).getParams();
    p.midiNote = 80;
    p.volume = 0.2f;
    kit().getPad (7).setParams (p);
    // The panel's label is set by hand so the reset can be seen clearing it.
    panel().setPadSampleName (3, "kick");

    editor->createNewKit();
    for (int pad = 0; pad < 16; ++pad)
    {
        // Pads map in order from note 36 for pad 0 to note 51 for pad 15.
        EXPECT_EQ (kit().getPad (pad).getParams().midiNote, 36 + pad) << pad;
        EXPECT_EQ (kit().getPad (pad).getSampleCount(), 0) << pad;
        EXPECT_TRUE (panel().getPad (pad).sampleName.isEmpty()) << pad;
    }
    // The volume set earlier on pad 8 returns to its default of 1.0.
    EXPECT_FLOAT_EQ (kit().getPad (7).getParams().volume, 1.0f);
}

TEST_F (DrumsWiringTest, ClearAllSamplesClearsEveryPadAndItsName)
{
    const auto file = writeSample ("hat.wav");
    for (int pad : { 0, 5, 15 })
    {
        ASSERT_TRUE (kit().loadSample (pad, file));
        panel().setPadSampleName (pad, "hat");
    }
    editor->clearAllSamples();
    for (int pad = 0; pad < 16; ++pad)
    {
        EXPECT_EQ (kit().getPad (pad).getSampleCount(), 0) << pad;
        EXPECT_TRUE (panel().getPad (pad).sampleName.isEmpty()) << pad;
    }
}

TEST_F (DrumsWiringTest, InspectorEditsReachThePadRecordAndTheBus)
{
    // A right-button press selects the pad without playing it; the context menu it opens is
    // dismissed at once.
    panel().getPad (6).mouseDown (mouseEventAt (panel().getPad (6), { 5.0f, 5.0f }, true));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_EQ (panel().getSelectedPad(), 6);
    // A pad without forced decay keeps none when VOL moves.
    EXPECT_EQ (panel().decayKnob.getValue(), 0.0);
    panel().volKnob.setValue (0.25, juce::sendNotificationSync);
    // Selector ids run one above the choke group, so id 4 is expected to store group 3.
    panel().chokeSelector.setSelectedId (4, juce::sendNotificationSync);
    panel().satButton.setToggleState (true, juce::sendNotificationSync);
    const auto p = kit().getPad (6).getParams();
    EXPECT_FLOAT_EQ (p.volume, 0.25f);
    EXPECT_EQ (p.decay, 0.0f);
    EXPECT_EQ (p.chokeGroup, 3);
    EXPECT_TRUE (p.saturation.enabled);

    panel().dmixKnob.setValue (0.4, juce::sendNotificationSync);
    panel().timeKnob.setValue (100.0, juce::sendNotificationSync);
    // Menu choice 1 on the time knob replaces the value of 100 set above, and the engine is
    // expected to hold 375.
    panel().timeKnob.handleMenuResult (1);
    EXPECT_FLOAT_EQ (processor.drumEngine.dlyTime.load(), 375.0f);
    EXPECT_FLOAT_EQ (processor.drumEngine.dlyMix.load(), 0.4f);
}

TEST_F (DrumsWiringTest, EditorClosedWhileLoadersRunAndKitsChosenDuringALoad)
{
    const auto file = writeSample ("tom.wav");
    ASSERT_TRUE (kit().loadSample (0, file));
    // save returns the kit file that was written into the folder.
    const auto kitA = kit().save (folder.file ("A"), "Kit A");
    ASSERT_TRUE (kitA.existsAsFile());
    // The pad is emptied so that the kit loads below have something to refill.
    kit().getPad (0).clearSamples();

    // Two kit loads side by side, then a sample drop, and the editor goes before any report.
    panel().onKitSelected (kitA);
    // A second load of the same kit starts while the first is still running.
    panel().onKitSelected (kitA);
    // Dropped on the pad kit A also fills, so every order of finishing ends with the same pads.
    panel().getPad (0).filesDropped ({ file.getFullPathName() }, 1, 1);
    // The editor is destroyed while every loader is still in flight, so their reports find no
    // panel.
    editor.reset();
    // The loads still reach the kit without an editor.
    ASSERT_TRUE (waitFor ([&] { return kit().getPad (0).getSampleCount() == 1; }));
    ASSERT_TRUE (processor.padLoads.waitForAll (10000)); // every loader has finished
    pumpMessages();

    // A new editor shows what the pads hold.
    editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    EXPECT_EQ (panel().getPad (0).sampleName, "tom");
    // An empty pad shows "---".
    EXPECT_EQ (panel().getPad (1).sampleName, "---");
}

TEST_F (DrumsWiringTest, LeftClickPlaysThePadThroughTheEngineRightClickDoesNot)
{
    // Processing needs a sample rate and block size first.
    processor.prepareToPlay (48000.0, 256);
    const auto file = writeSample ("clap.wav");
    ASSERT_TRUE (kit().loadSample (1, file));
    ASSERT_TRUE (kit().loadSample (2, file));

    // Presses a pad at a fixed point, with the left or right button, and closes any menu that
    // opens.
    const auto press = [&] (int pad, bool right) {
        auto& w = panel().getPad (pad);
        w.mouseDown (mouseEventAt (w, { 5.0f, 5.0f }, right));
        juce::PopupMenu::dismissAllActiveMenus();
    };
    press (1, false);
    press (2, true);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // One block takes up the triggers that the presses queued.
    processor.processBlock (buffer, midi);
    // A left click plays at velocity 0.8; takeLastVelocity reports and clears it.
    EXPECT_FLOAT_EQ (processor.drumEngine.takeLastVelocity (1), 0.8f);
    // The right-clicked pad was never triggered.
    EXPECT_EQ (processor.drumEngine.takeLastVelocity (2), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
    processor.releaseResources();
}

TEST_F (DrumsWiringTest, PadsShowHowManyVelocityLayersTheyHold)
{
    // Pad 1 gets three samples across two velocity ranges: soft for 1 to 63, and two hard ones for
    // 64 to 127.
    ASSERT_TRUE (kit().loadSample (0, writeLevel (folder.file ("soft.wav"), 0.2f), { 1, 63 }));
    ASSERT_TRUE (kit().addVariation (0, writeLevel (folder.file ("hard.wav"), 0.8f), { 64, 127 }));
    ASSERT_TRUE (kit().addVariation (0, writeLevel (folder.file ("hard2.wav"), 0.9f), { 64, 127 }));
    // Pad 2 gets a single sample with no range given, which the panel counts as zero layers.
    ASSERT_TRUE (kit().loadSample (1, writeLevel (folder.file ("plain.wav"), 0.5f)));
    const auto kitFile = kit().save (folder.file ("Layered"), "Layered");
    // Clears the kit, so only loading the saved file can bring the layers back.
    kit().newKit();

    panel().onKitSelected (kitFile);
    ASSERT_TRUE (waitFor ([&] { return panel().getPad (0).layerCount == 2; }));
    EXPECT_EQ (panel().getPad (1).layerCount, 0);

    // The count is painted in the pad's top corner; a pad without layers shows nothing there.
    auto& pad = panel().getPad (0);
    // A 46 by 12 strip along the top edge, 2 px in from the right.
    const auto corner = juce::Rectangle<int> (pad.getWidth() - 48, 2, 46, 12);
    const auto withLayers = snapshot (pad).getClippedImage (corner);
    // The same pad is painted without a count and then restored, so only the count can differ.
    pad.layerCount = 0;
    const auto without = snapshot (pad).getClippedImage (corner);
    pad.layerCount = 2;
    int differing = 0;
    for (int y = 0; y < corner.getHeight(); ++y)
        for (int x = 0; x < corner.getWidth(); ++x)
            differing += channelDistance (withLayers.getPixelAt (x, y), without.getPixelAt (x, y)) > 20 ? 1 : 0;
    EXPECT_GT (differing, 10);

    // A sample dropped on the pad replaces its layers.
    pad.filesDropped ({ folder.file ("plain.wav").getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitFor ([&] { return panel().getPad (0).sampleName == "plain"; }));
    EXPECT_EQ (panel().getPad (0).layerCount, 0);
}

TEST_F (DrumsWiringTest, ChoosingAnImportableKitImportsItIntoTheLibraryAndLoadsIt)
{
    // An SFZ kit in the user's kit folder, beside its samples.
    const auto library = home.getChildFile ("Documents/QORA/Kits");
    const auto source = library.getChildFile ("Brush Kit");
    source.getChildFile ("samples").createDirectory();
    for (const auto& [name, level] : std::vector<std::pair<const char*, float>> { { "kick a.wav", 0.1f }, { "kick b.wav", 0.2f },
                                                                                 { "kick hard.wav", 0.3f }, { "snare.wav", 0.4f } })
        writeLevel (source.getChildFile ("samples").getChildFile (name), level);
    const auto sfz = source.getChildFile ("brushes.sfz");
    // Copies a checked-in SFZ fixture next to the samples it refers to.
    ASSERT_TRUE (juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/drums/fixtures/inheritance.sfz").copyFileTo (sfz));

    panel().setKitList (MainComponent::scanKitLibrary());
    int id = -1;
    for (int i = 0; i < panel().kitSelector.getNumItems(); ++i)
        if (panel().kitSelector.getItemText (i) == "brushes")
            id = panel().kitSelector.getItemId (i);
    // A failure here means the SFZ entry was not listed.
    ASSERT_GT (id, 1) << "the SFZ file is offered in the kit selector";

    panel().kitSelector.setSelectedId (id, juce::sendNotificationSync);
    const auto imported = library.getChildFile ("brushes/kit.json");
    // The import finishes when the kit's folder is the new library folder and pad 1 shows its two
    // layers.
    ASSERT_TRUE (waitFor ([&] { return kit().getFolder() == imported.getParentDirectory() && panel().getPad (0).layerCount == 2; }));
    EXPECT_TRUE (imported.existsAsFile());
    EXPECT_EQ (kit().getPad (0).getSampleCount(), 3);
    // The imported kit points at the original samples and does not copy them.
    EXPECT_EQ (kit().getPad (0).getSampleFile (0).getParentDirectory(), source.getChildFile ("samples")); // the originals
    // The tune value of 1.5 comes from the fixture's settings.
    EXPECT_EQ (kit().getPad (1).getParams().tune, 1.5f);
    // The import joined the list as a kit of ours, and it is the one shown.
    const auto own = KitScanner().scan(); // listed first, before the importable entries
    // Selector ids for the scanner's own kits start at 2, so id minus 2 indexes the scan result;
    // for example, id 3 is own[1].
    ASSERT_TRUE (waitFor ([&] { return panel().kitSelector.getSelectedId() >= 2 && panel().kitSelector.getSelectedId() - 2 < (int) own.size(); }));
    EXPECT_EQ (own[(size_t) panel().kitSelector.getSelectedId() - 2].kitFile, imported);
    EXPECT_EQ (panel().kitSelector.getText(), "brushes");
}
