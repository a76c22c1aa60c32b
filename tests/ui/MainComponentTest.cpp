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

    std::unique_ptr<MainComponent> openEditor()
    {
        return std::unique_ptr<MainComponent> (static_cast<MainComponent*> (processor.createEditor()));
    }

    QoraPlugin processor;
};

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
    EXPECT_EQ (&editor->getHeader().getLookAndFeel(), &editor->getLookAndFeel());

    const auto image = snapshot (*editor);
    saveSnapshot (image, "editor");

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
    // Main area gradient: lightest near (610, 56 + 0.35 h), darkest in the corners.
    const auto centre = image.getPixelAt (610, 56 + (int) (564 * 0.35f));
    const auto corner = image.getPixelAt (1, 618);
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
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1220.0 / 620.0);

    const juce::Rectangle<int> requests[] = { { 0, 0, 1500, 620 }, { 0, 0, 1220, 900 }, { 0, 0, 400, 200 },
                                              { 0, 0, 5000, 5000 }, { 0, 0, 2440, 1240 }, { 0, 0, 961, 700 } };
    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        constrainer->setBoundsForComponent (editor.get(), request, false, false, true, true);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 960);
        EXPECT_LE (w, 2440);
        EXPECT_GE (h, 480);
        EXPECT_LE (h, 1240);
        EXPECT_NEAR ((double) w / (double) h, 1220.0 / 620.0, 0.01);
        EXPECT_EQ (editor->getHeader().getHeight(), 56);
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
    const Case cases[] = {
        { key ('q'), true, 4 },
        { key ('v'), true, 15 },
        { key ('1'), true, 0 },
        { key ('Q', juce::ModifierKeys::shiftModifier), true, 4 },
        { key ('5'), false, -1 },
        { key ('t'), false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.press.getTextDescription());
        int before[16];
        for (int i = 0; i < 16; ++i)
            before[i] = drums.getFlashCount (i);
        EXPECT_EQ (editor->keyPressed (c.press), c.consumed);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (drums.getFlashCount (i) - before[i], i == c.pad ? 1 : 0) << "pad " << i;
        if (c.pad >= 0)
        {
            EXPECT_FLOAT_EQ (drums.getLastFlash (c.pad), 0.85f);
        }
    }
    // ENGINE HOOK (drums): also assert that pad 4 and pad 15 reached processor.drumEngine at 0.85.
}

TEST_F (MainComponentTest, TabTogglesTheRouteAndTheHeaderFollows)
{
    auto editor = openEditor();
    auto& header = editor->getHeader();
    auto& area = editor->getMainArea();
    const juce::KeyPress tab (juce::KeyPress::tabKey);

    EXPECT_TRUE (editor->keyPressed (tab));
    EXPECT_EQ (area.keyboardRoute, 1);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 1);
    EXPECT_TRUE (header.getSlicerButton().getToggleState());
    EXPECT_FALSE (header.getDrumsButton().getToggleState());

    // On the slicer route the keys no longer flash drum pads.
    EXPECT_TRUE (editor->keyPressed (key ('q')));
    EXPECT_EQ (area.drumsPanel.getFlashCount (4), 0);
    // ENGINE HOOK (slicer): assert that slice 4 was queued on processor.slicePlayer at 0.85.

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
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (editor->getInfoOverlay().sampleRate, 44100.0);
    processor.setRateAndBufferSizeDetails (96000.0, 256);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (editor->getInfoOverlay().sampleRate, 96000.0);
}

TEST_F (MainComponentTest, PollTakesTheStateRestoredFlagOnce)
{
    auto editor = openEditor();
    processor.stateRestored = true;
    editor->timerCallback();
    EXPECT_FALSE (processor.stateRestored.load());
}

TEST_F (MainComponentTest, FirstRunTourStartsOnTheNextMessageLoopTurn)
{
    const auto marker = MainComponent::tourMarkerFile();
    EXPECT_TRUE (marker.getFullPathName().endsWith ("QORA/morva_tour_seen"));
    EXPECT_TRUE (marker.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    processor.tourSeen = false;
    {
        auto editor = openEditor();
        EXPECT_EQ (editor->getMainTourStarts(), 0); // not yet: it is posted
        pumpMessages();
        EXPECT_EQ (editor->getMainTourStarts(), 1);
    }
    {
        // Closed before the posted call runs: nothing happens (and nothing crashes).
        auto editor = openEditor();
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
        ASSERT_TRUE (marker.create().wasOk()); // this machine has shown it
        auto editor = openEditor();
        pumpMessages();
        EXPECT_EQ (editor->getMainTourStarts(), 0);
        marker.deleteFile();
    }
}

TEST_F (MainComponentTest, SaveOpensTheKitFolderChooser)
{
    if (juce::String (std::getenv ("MORVA_UI_OPEN_DIALOGS")) != "1")
        GTEST_SKIP() << "opening a native dialog needs a desktop session; set MORVA_UI_OPEN_DIALOGS=1 to run it";
    auto editor = openEditor();
    editor->getHeader().getSaveButton().triggerClick();
    pumpMessages();
    ASSERT_NE (editor->getFileChooser(), nullptr);
}
