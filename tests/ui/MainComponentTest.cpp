/*
 * Tests the editor, MainComponent, against a real QoraPlugin. The tests cover layout and a
 * reference image, resize limits, and the keyboard route between drum pads and slicer. They follow
 * hits from a key through the engine's queue and back as pad flashes, and check the header's route
 * buttons, the about page, the refresh after a state restore and the first-run tour. Each test
 * calls the editor's timerCallback by hand to stand for its poll, and processBlock for the audio
 * side. This makes the order of queueing, playing and polling explicit. The fixture marks the tour
 * as seen so it stays out of the way, except in the test that sets it back.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;
using juce::Colour;

namespace
{
struct MainComponentTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The first-run tour is not what these tests look at.
        processor.tourSeen = true;
    }

    // The caller owns the editor. The fixture's processor outlives every editor made in a test
    // body, because the fixture is destroyed only after the test.
    std::unique_ptr<MainComponent> openEditor()
    {
        return std::unique_ptr<MainComponent> (static_cast<MainComponent*> (processor.createEditor()));
    }

    QoraPlugin processor;
};

// Builds the key code and the text character from the same c, so 'Q' with Shift looks like a typed
// capital.
juce::KeyPress key (juce::juce_wchar c, int modifiers = 0)
{
    return juce::KeyPress ((int) c, juce::ModifierKeys (modifiers), c);
}
} // namespace

TEST_F (MainComponentTest, LayoutAndSnapshot)
{
    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 1220);
    EXPECT_EQ (editor->getHeight(), 620);
    // The 56 px header leaves 564 px of the 620 for the main area. In that area the drums take 500
    // px and the slicer the remaining 720.
    EXPECT_EQ (editor->getHeader().getBounds(), juce::Rectangle<int> (0, 0, 1220, 56));
    auto& area = editor->getMainArea();
    EXPECT_EQ (area.getBounds(), juce::Rectangle<int> (0, 56, 1220, 564));
    EXPECT_EQ (area.drumsPanel.getBounds(), juce::Rectangle<int> (0, 0, 500, 564));
    EXPECT_EQ (area.slicerPanel.getBounds(), juce::Rectangle<int> (500, 0, 720, 564));
    EXPECT_TRUE (area.drumsPanel.isVisible());
    EXPECT_TRUE (area.slicerPanel.isVisible());
    EXPECT_FALSE (editor->getInfoOverlay().isVisible());
    EXPECT_EQ (editor->getInfoOverlay().getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    // The header uses the editor's own LookAndFeel object, not a copy.
    EXPECT_EQ (&editor->getHeader().getLookAndFeel(), &editor->getLookAndFeel());

    const auto image = snapshot (*editor);
    saveSnapshot (image, "editor");
    expectMatchesReference (image, "editor");

    // The editor's own background.
    const auto own = render (20, 20, juce::Colours::transparentBlack, 0, 0, [&] (juce::Graphics& g) { editor->paint (g); });
    EXPECT_EQ (own.getPixelAt (10, 10), Colour (0xff070608));

    // Header: 56 pixels with its two rules at the bottom; the main area starts below it.
    EXPECT_EQ (image.getPixelAt (300, 54), Colour (0xff18141e));
    EXPECT_GT (image.getPixelAt (610, 55).getBlue(), 80);
    EXPECT_NE (image.getPixelAt (300, 56), Colour (0xff18141e));
    // DRUMS on, SLICER off, at their places.
    EXPECT_EQ (image.getPixelAt (544, 18), Colour (0xff0e0220));
    EXPECT_EQ (image.getPixelAt (616, 18), Colour (0xff110e16));
    // Main area gradient (the area's own painting, which the panels cover): lightest near
    // (610, 0.35 h), darkest in the corners.
    const auto background = render (area.getWidth(), area.getHeight(), juce::Colours::transparentBlack, 0, 0,
                                     [&] (juce::Graphics& g) { area.paint (g); });
    // 564 × 0.35 = 197.4, truncated to row 197. The colour may differ by up to 6 per channel.
    const auto centre = background.getPixelAt (610, (int) (564 * 0.35f));
    const auto corner = background.getPixelAt (1, 562);
    EXPECT_LE (channelDistance (centre, Colour (0xff1d1b1b)), 6) << centre.toDisplayString (true);
    EXPECT_LT (corner.getBrightness(), centre.getBrightness());
}

TEST_F (MainComponentTest, ResizingKeepsTheRatioWithinTheLimits)
{
    auto editor = openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 960);
    EXPECT_EQ (constrainer->getMinimumHeight(), 480);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2440);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1240);
    // The editor allows 960×480 up to 2440×1240, about 0.79 to 2 times 1220×620, at the fixed
    // ratio 1220/620 ≈ 1.968.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1220.0 / 620.0);

    // Too wide, too tall, too small, too large, exactly the maximum, and just over the minimum
    // width: each must be brought back within the limits and the ratio.
    const juce::Rectangle<int> requests[] = { { 0, 0, 1500, 620 }, { 0, 0, 1220, 900 }, { 0, 0, 400, 200 },
                                              { 0, 0, 5000, 5000 }, { 0, 0, 2440, 1240 }, { 0, 0, 961, 700 } };
    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        // The flags stretch bottom and right only, as if the bottom-right corner were dragged.
        constrainer->setBoundsForComponent (editor.get(), request, false, false, true, true);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 960);
        EXPECT_LE (w, 2440);
        EXPECT_GE (h, 480);
        EXPECT_LE (h, 1240);
        // Whole-pixel sizes cannot hold the ratio exactly, hence the 0.01 tolerance.
        EXPECT_NEAR ((double) w / (double) h, 1220.0 / 620.0, 0.01);
        EXPECT_EQ (editor->getHeader().getHeight(), 56);
        // Resizing leaves the header height and the drum panel width fixed.
        EXPECT_EQ (editor->getMainArea().drumsPanel.getWidth(), 500);
    }
}

TEST_F (MainComponentTest, KeyboardPlaysPadsOnTheDrumsRoute)
{
    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;
    struct Case
    {
        juce::KeyPress press;
        bool consumed;
        int pad;
    };
    // On the drums route q, v and 1 hit pads 4, 15 and 0, and Shift+Q still hits pad 4. The keys 5
    // and t have no pad, so they are not consumed.
    const Case cases[] = {
        { key ('q'), true, 4 },
        { key ('v'), true, 15 },
        { key ('1'), true, 0 },
        { key ('Q', juce::ModifierKeys::shiftModifier), true, 4 },
        { key ('5'), false, -1 },
        { key ('t'), false, -1 },
        // Host shortcuts pass through: with Ctrl, Alt or Cmd nothing plays and the key is left
        // for the host.
        { key ('1', juce::ModifierKeys::ctrlModifier), false, -1 },
        { key ('s', juce::ModifierKeys::commandModifier), false, -1 },
        { key ('q', juce::ModifierKeys::altModifier), false, -1 },
        { key ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.press.getTextDescription());
        // Counts before and after each press, so exactly one pad must gain exactly one flash.
        int before[16];
        for (int i = 0; i < 16; ++i)
            before[i] = drums.getFlashCount (i);
        EXPECT_EQ (editor->keyPressed (c.press), c.consumed);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (drums.getFlashCount (i) - before[i], i == c.pad ? 1 : 0) << "pad " << i;
        if (c.pad >= 0)
        {
            // A hit from the keyboard flashes at 0.85.
            EXPECT_FLOAT_EQ (drums.getLastFlash (c.pad), 0.85f);
        }
    }

    // Ctrl+Tab belongs to the host too: the route stays.
    const int route = processor.slicerOwnsKeyboard.load();
    // Ctrl+Tab is refused and leaves the processor's route unchanged.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), route);
}

namespace
{
/** Loads a short sine burst into the given pads and prepares the processor. */
void loadPads (QoraPlugin& processor, const qora::test::TempFolder& folder, std::initializer_list<int> pads)
{
    const auto wav = folder.file ("hit.wav");
    // One 4800-sample sine at 48 kHz, written once and loaded into each listed pad. Preparing
    // afterwards readies the engine for processBlock.
    ASSERT_TRUE (qora::test::writeWav (wav, qora::test::makeSine (1, 4800, 48000.0, 200.0, 0.5f, 0.05), 48000.0));
    for (int pad : pads)
        ASSERT_TRUE (processor.drumEngine.kit.loadSample (pad, wav));
    processor.prepareToPlay (48000.0, 256);
}

void runBlock (QoraPlugin& processor)
{
    // A 256-sample block with no MIDI, so only triggers already queued can sound.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace

TEST_F (MainComponentTest, KeyboardHitsReachTheDrumEngineAndComeBackAsFlashes)
{
    qora::test::TempFolder folder;
    loadPads (processor, folder, { 4, 15 });
    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;

    ASSERT_TRUE (editor->keyPressed (key ('q')));
    ASSERT_TRUE (editor->keyPressed (key ('v')));
    // Key presses only queue triggers. No voice starts until a block runs.
    EXPECT_EQ (processor.drumEngine.getNumActiveVoices(), 0); // queued, not yet played
    runBlock (processor);
    ASSERT_EQ (processor.drumEngine.getNumActiveVoices(), 2);

    // The key flashed each pad at once; the poll adds the flash the engine reports.
    editor->timerCallback();
    for (int pad : { 4, 15 })
    {
        // Two flashes per pad: one from the key at once, one from the poll reporting the engine's
        // hit.
        EXPECT_EQ (drums.getFlashCount (pad), 2) << pad;
        EXPECT_FLOAT_EQ (drums.getLastFlash (pad), 0.85f);
    }
    // The engine's report is used up by the first poll, so the second adds nothing.
    editor->timerCallback(); // taken once
    EXPECT_EQ (drums.getFlashCount (4), 2);
}

TEST_F (MainComponentTest, TwoHitsBetweenPollsFlashOnceWithTheLaterVelocity)
{
    qora::test::TempFolder folder;
    loadPads (processor, folder, { 2 });
    auto editor = openEditor();
    auto& drums = editor->getMainArea().drumsPanel;

    // Two hits in separate blocks before one poll merge into a single flash at the later velocity,
    // 0.9.
    processor.drumEngine.queueTrigger (2, 0.3f);
    runBlock (processor);
    processor.drumEngine.queueTrigger (2, 0.9f);
    runBlock (processor);
    editor->timerCallback();
    EXPECT_EQ (drums.getFlashCount (2), 1);
    EXPECT_FLOAT_EQ (drums.getLastFlash (2), 0.9f);
    for (int pad = 0; pad < 16; ++pad)
    {
        if (pad != 2)
        {
            EXPECT_EQ (drums.getFlashCount (pad), 0) << pad;
        }
    }
}

TEST_F (MainComponentTest, SlicerRouteQueuesSliceNotesAndShowsTheTriggeredSlice)
{
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor();
    // Tab moves the keys to the slicer. Shift+Q queues one slice trigger, and t, with no slice, is
    // refused without queueing.
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    ASSERT_TRUE (editor->keyPressed (key ('Q', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (processor.slicePlayer.pendingTriggers(), 1);
    EXPECT_FALSE (editor->keyPressed (key ('t')));
    EXPECT_EQ (processor.slicePlayer.pendingTriggers(), 1);

    // The slice the audio side reports becomes the selected one at the next poll, once.
    processor.slicePlayer.lastTriggered = 6;
    editor->timerCallback();
    EXPECT_EQ (editor->getMainArea().slicerPanel.getSelectedSlice(), 6);
    EXPECT_EQ (processor.slicePlayer.lastTriggered.load(), -1);
}

TEST_F (MainComponentTest, TabTogglesTheRouteAndTheHeaderFollows)
{
    auto editor = openEditor();
    auto& header = editor->getHeader();
    auto& area = editor->getMainArea();
    const juce::KeyPress tab (juce::KeyPress::tabKey);

    EXPECT_TRUE (editor->keyPressed (tab));
    EXPECT_EQ (area.keyboardRoute, 1);
    // The editor's route and the processor's atomic slicerOwnsKeyboard change together, and the
    // header's toggle buttons follow.
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 1);
    EXPECT_TRUE (header.getSlicerButton().getToggleState());
    EXPECT_FALSE (header.getDrumsButton().getToggleState());

    // On the slicer route the keys play slices, not drum pads.
    EXPECT_TRUE (editor->keyPressed (key ('q')));
    // On the slicer route q queues a slice and leaves pad 4, its drum pad, unflashed.
    EXPECT_EQ (area.drumsPanel.getFlashCount (4), 0);
    EXPECT_EQ (processor.slicePlayer.pendingTriggers(), 1);

    EXPECT_TRUE (editor->keyPressed (tab));
    EXPECT_EQ (area.keyboardRoute, 0);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 0);
    EXPECT_TRUE (header.getDrumsButton().getToggleState());
    EXPECT_FALSE (header.getSlicerButton().getToggleState());
}

TEST_F (MainComponentTest, HeaderClicksSetTheRouteEverywhere)
{
    auto editor = openEditor();
    editor->getHeader().getSlicerButton().triggerClick();
    // triggerClick delivers the click through the message loop, so the route changes only after
    // messages are pumped.
    pumpMessages();
    EXPECT_EQ (editor->getMainArea().keyboardRoute, 1);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 1);
    editor->getHeader().getDrumsButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (editor->getMainArea().keyboardRoute, 0);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 0);
}

TEST_F (MainComponentTest, ANewEditorShowsTheRouteTheProcessorUses)
{
    // A new editor takes its route from the processor when it is built.
    processor.slicerOwnsKeyboard = 1;
    auto editor = openEditor();
    EXPECT_EQ (editor->getMainArea().keyboardRoute, 1);
    EXPECT_TRUE (editor->getHeader().getSlicerButton().getToggleState());
    EXPECT_FALSE (editor->getHeader().getDrumsButton().getToggleState());
    editor.reset();

    processor.slicerOwnsKeyboard = 0;
    editor = openEditor();
    EXPECT_EQ (editor->getMainArea().keyboardRoute, 0);
    EXPECT_TRUE (editor->getHeader().getDrumsButton().getToggleState());
}

TEST_F (MainComponentTest, LogoOpensTheAboutPage)
{
    auto editor = openEditor();
    snapshot (*editor); // the logo becomes clickable once painted
    ASSERT_TRUE (editor->getHeader().onLogoClicked != nullptr);
    editor->getHeader().onLogoClicked();
    EXPECT_TRUE (editor->getInfoOverlay().isVisible());
}

TEST_F (MainComponentTest, PollCopiesTheSampleRateToTheAboutPage)
{
    auto editor = openEditor();
    // Each poll copies the processor's current sample rate, even without prepareToPlay.
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (editor->getInfoOverlay().sampleRate, 44100.0);
    processor.setRateAndBufferSizeDetails (96000.0, 256);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (editor->getInfoOverlay().sampleRate, 96000.0);
}

TEST_F (MainComponentTest, AStateRestoreRefreshesThePanelsAtTheNextPollOnce)
{
    qora::test::TempFolder folder;
    const auto loop = folder.file ("Break Loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 48000, 48000.0, 110.0), 48000.0));
    auto editor = openEditor();
    auto& slicerPanel = editor->getMainArea().slicerPanel;

    // juce::JSON::toString quotes and escapes the path, so the document stays valid JSON for any
    // file name.
    const auto document = juce::String (R"({"slicer":{"file":)") + juce::JSON::toString (loop.getFullPathName())
                          + R"(,"no_overlap":true,"groove_on":true}})";
    processor.setStateInformation (document.toRawUTF8(), (int) document.getNumBytesAsUTF8());
    // A restore sets the engine's values and the stateRestored flag at once. The panels catch up
    // at the next poll, which clears the flag.
    ASSERT_TRUE (processor.stateRestored.load());
    ASSERT_TRUE (processor.slicePlayer.noOverlap.load());

    editor->timerCallback();
    EXPECT_FALSE (processor.stateRestored.load());
    // The label shows the file name without its extension, in capitals: "Break Loop.wav" becomes
    // "BREAK LOOP".
    EXPECT_EQ (slicerPanel.getFileLabelText(), "BREAK LOOP");
    EXPECT_TRUE (slicerPanel.isNoOverlapShown());
    // Groove is compared with the engine's value rather than a fixed true.
    EXPECT_EQ (slicerPanel.isGrooveShown(), processor.slicePlayer.sequencer.grooveOn.load());

    // Only once: a later change of the engine is not pushed again without a new restore.
    slicerPanel.setNoOverlapShown (false);
    // With the flag cleared, the poll does not push the engine's state again, so the panel keeps
    // its own change.
    editor->timerCallback();
    EXPECT_FALSE (slicerPanel.isNoOverlapShown());
}

TEST_F (MainComponentTest, FirstRunTourStartsOnTheNextMessageLoopTurn)
{
    const auto marker = MainComponent::tourMarkerFile();
    // The marker lives under the user's home in QORA/morva_tour_seen.
    EXPECT_TRUE (marker.getFullPathName().endsWith ("QORA/morva_tour_seen"));
    EXPECT_TRUE (marker.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    processor.tourSeen = false;
    {
        auto editor = openEditor();
        // The tour is posted to the message loop, so it starts only when messages are pumped.
        EXPECT_EQ (editor->getMainTourStarts(), 0); // not yet: it is posted
        pumpMessages();
        EXPECT_EQ (editor->getMainTourStarts(), 1);
    }
    {
        // Closed before the posted call runs: nothing happens (and nothing crashes).
        auto editor = openEditor();
        // The editor is destroyed while its tour call is still posted. Pumping then must not start
        // anything.
        editor.reset();
        pumpMessages();
    }
    {
        processor.tourSeen = true; // the project says it was shown
        auto editor = openEditor();
        pumpMessages();
        EXPECT_EQ (editor->getMainTourStarts(), 0);
    }
    {
        processor.tourSeen = false;
        // The marker file alone suppresses the tour, even when the processor says it was not seen.
        // It is deleted afterwards.
        ASSERT_TRUE (marker.create().wasOk()); // this machine has shown it
        auto editor = openEditor();
        pumpMessages();
        EXPECT_EQ (editor->getMainTourStarts(), 0);
        marker.deleteFile();
    }
}
