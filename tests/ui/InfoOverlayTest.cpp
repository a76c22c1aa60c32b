/*
 * Tests the about page overlay at four levels: the text helpers for the sample rate and the six
 * info rows, the fade driven one step at a time, the buttons' places and callbacks, and the page's
 * wiring inside the editor. The fixture gives a 1220×620 page and counts onClose calls. It calls
 * timerCallback by hand through ticks(n), so every fade step is exact and needs no running timer.
 * Tests that paint or build components first run MORVA_REQUIRE_DISPLAY.
 */
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"
#include "ui/InfoOverlay.h"
#include "ui/MainComponent.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;
using Rect = juce::Rectangle<int>;

TEST (InfoOverlayRows, SampleRateAndTheFactsOfThisBuild)
{
    // Zero and negative rates both read UNKNOWN. Other rates are shown in kHz with one decimal, so
    // 22050 gives 22.05, which shows as "22.1".
    const std::pair<double, const char*> rates[] = {
        { 0.0, "UNKNOWN" }, { -1.0, "UNKNOWN" }, { 44100.0, "44.1 KHZ" }, { 48000.0, "48.0 KHZ" }, { 96000.0, "96.0 KHZ" },
        { 22050.0, "22.1 KHZ" },
    };
    for (const auto& [rate, text] : rates)
        EXPECT_EQ (InfoOverlay::sampleRateText (rate), text) << rate;

    InfoOverlay page;
    // rows() reads the public sampleRate field directly, so setting it is enough to fill the
    // SAMPLE RATE row.
    page.sampleRate = 44100.0;
    const auto rows = page.rows();
    ASSERT_EQ (rows.size(), 6u);
    const char* labels[] = { "VERSION", "FORMAT", "PLATFORM", "SAMPLE RATE", "DRUM PADS", "SLICER" };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (rows[i].label, labels[i]);

#if JUCE_DEBUG
    // The version row names the build type, so each build configuration expects its own text.
    EXPECT_EQ (rows[0].value, "1.0.5   DEBUG BUILD");
#else
    EXPECT_EQ (rows[0].value, "1.0.5   RELEASE BUILD");
#endif
    EXPECT_EQ (rows[1].value, "VST3 / LV2 / STANDALONE");
#if JUCE_LINUX
    EXPECT_TRUE (rows[2].value.startsWith ("LINUX")) << rows[2].value;
#endif
    // Only Linux has its platform prefix checked, but every build asserts that the row never
    // mentions macOS.
    EXPECT_FALSE (rows[2].value.containsIgnoreCase ("MACOS"));
    EXPECT_EQ (rows[3].value, "44.1 KHZ");
    EXPECT_EQ (rows[4].value, "16 (QWERTY / MIDI 36-51)");
    EXPECT_EQ (rows[5].value, "WSOLA STRETCH / BPM SYNC / MIDI 60-75");
}

namespace
{
struct InfoOverlayTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        page.setBounds (0, 0, 1220, 620);
        // Counting closes lets a test check that a finished fade-out reports the close exactly
        // once.
        page.onClose = [this] { ++closed; };
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            page.timerCallback();
    }

    InfoOverlay page;
    int closed = 0;
};
} // namespace

TEST_F (InfoOverlayTest, FadesInAndOutOverTwelveTicksAndReversesMidway)
{
    page.show();
    EXPECT_TRUE (page.isVisible());
    EXPECT_TRUE (page.isFadingIn());
    // The buttons start fully transparent on show and follow the page's alpha.
    EXPECT_FLOAT_EQ (page.updateButton.getAlpha(), 0.0f); // the buttons fade with the page
    // A full fade takes 12 steps of 1/12: after 11 the page is still below 1, and the 12th reaches
    // 1 and ends the fade-in.
    ticks (11);
    EXPECT_LT (page.getAlpha(), 1.0f);
    ticks (1);
    EXPECT_FLOAT_EQ (page.getAlpha(), 1.0f);
    EXPECT_FALSE (page.isFadingIn());
    for (auto* b : { &page.closeButton, &page.pluginTourButton, &page.aboutTourButton, &page.updateButton })
        EXPECT_FLOAT_EQ (b->getAlpha(), 1.0f);

    // Escape is consumed and starts the fade-out. Any other key is refused, so it stays with the
    // caller.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (page.isFadingOut());
    ticks (6);
    // Six steps down from 1 give 1 − 6/12 = 0.5. The buttons follow within 1e-2.
    EXPECT_NEAR (page.getAlpha(), 0.5f, 1e-4f);
    EXPECT_NEAR (page.closeButton.getAlpha(), 0.5f, 1e-2f);
    EXPECT_NEAR (page.pluginTourButton.getAlpha(), 0.5f, 1e-2f);

    // show() during a fade-out turns it around from the current alpha instead of starting again
    // from 0.
    page.show(); // back up from where it is
    EXPECT_TRUE (page.isFadingIn());
    EXPECT_FALSE (page.isFadingOut());
    ticks (1);
    // One step up from 0.5 adds 1/12, giving about 0.583.
    EXPECT_NEAR (page.getAlpha(), 0.5f + 1.0f / 12.0f, 1e-4f);

    page.hide();
    // From about 7/12, seven steps down reach exactly 0. The page then hides itself and fires
    // onClose once.
    ticks (7);
    EXPECT_FLOAT_EQ (page.getAlpha(), 0.0f);
    EXPECT_FALSE (page.isVisible());
    EXPECT_EQ (closed, 1);
}

TEST_F (InfoOverlayTest, ButtonsSitWhereTheyShouldAndDoTheirJobs)
{
    int pluginTours = 0, aboutTours = 0, updates = 0;
    page.show();
    ticks (12);
    // The close button sits 16 px from the right edge (1220 − 16 − 62 = 1142). The three 118 px
    // buttons are 10 px apart, a 374 px row centred at (1220 − 374) / 2 = 423.
    EXPECT_EQ (page.closeButton.getBounds(), Rect (1142, 16, 62, 24));
    EXPECT_EQ (page.pluginTourButton.getBounds(), Rect (423, 564, 118, 28));
    EXPECT_EQ (page.aboutTourButton.getBounds(), Rect (551, 564, 118, 28));
    EXPECT_EQ (page.updateButton.getBounds(), Rect (679, 564, 118, 28));
    EXPECT_EQ (page.updateButton.getTooltip(), "Check for a newer MORVA release");

    // Without callbacks the tour buttons leave the page alone.
    page.pluginTourButton.onClick();
    // With no onPluginTour set, the plugin tour button does not start the fade-out.
    EXPECT_FALSE (page.isFadingOut());

    page.onPluginTour = [&] { ++pluginTours; };
    page.onAboutTour = [&] { ++aboutTours; };
    page.onUpdate = [&] { ++updates; };
    page.aboutTourButton.onClick();
    page.updateButton.onClick();
    EXPECT_EQ (aboutTours, 1);
    EXPECT_EQ (updates, 1);
    EXPECT_FALSE (page.isFadingOut()); // the page stays for both
    // Only the plugin tour closes the page. The about tour and update buttons just call back.
    page.pluginTourButton.onClick();
    EXPECT_EQ (pluginTours, 1);
    EXPECT_TRUE (page.isFadingOut());

    // After a fade-out the page can be shown again, and the close button starts a new fade-out.
    page.show();
    ticks (12);
    page.closeButton.onClick();
    EXPECT_TRUE (page.isFadingOut());
}

TEST_F (InfoOverlayTest, ClickingTheTopOfThePictureClosesThePage)
{
    page.show();
    ticks (12);
    const auto image = snapshot (page); // painting measures the page and its close area
    saveSnapshot (image, "about-page");
    // The close area is centred: 244 + 732 + 244 = 1220. It spans y from 12 to 198.
    EXPECT_EQ (page.getCloseArea(), Rect (244, 12, 732, 186));

    // y = 400 is below the close area, so the click is ignored. y = 100 is inside it and starts
    // the fade-out.
    page.mouseDown (mouseEventAt (page, { 600.0f, 400.0f }));
    EXPECT_FALSE (page.isFadingOut());
    page.mouseDown (mouseEventAt (page, { 600.0f, 100.0f }));
    EXPECT_TRUE (page.isFadingOut());
}

TEST (InfoOverlayInEditor, LogoOpensThePageAndThePollShowsTheHostRate)
{
    MORVA_REQUIRE_DISPLAY();
    useFreshHome ("info-in-editor");
    QoraPlugin processor;
    processor.tourSeen = true;
    // createEditor returns the base editor type, hence the cast. The editor is declared after the
    // processor, so it is destroyed first.
    std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));
    auto& page = editor->getInfoOverlay();

    editor->timerCallback();
    // Before any prepare, the poll copies a rate of 0, which reads UNKNOWN.
    EXPECT_EQ (page.sampleRate, 0.0); // not prepared yet
    EXPECT_EQ (page.rows()[3].value, "UNKNOWN");

    processor.setRateAndBufferSizeDetails (44100.0, 256); // what a host does before preparing
    processor.prepareToPlay (44100.0, 256);
    editor->timerCallback();
    EXPECT_EQ (page.rows()[3].value, "44.1 KHZ");

    editor->getHeader().onLogoClicked();
    EXPECT_TRUE (page.isVisible());
    // Inside the editor the page covers the editor's whole local bounds.
    EXPECT_EQ (page.getBounds(), editor->getLocalBounds());
    for (int i = 0; i < 12; ++i)
        page.timerCallback();
    saveSnapshot (snapshot (*editor), "about-page-in-editor");

    // PLUGIN TOUR: the page fades out under the main tour.
    page.pluginTourButton.onClick();
    EXPECT_TRUE (page.isFadingOut());
    EXPECT_TRUE (editor->getTourOverlay().isActive());
    // The plugin tour button starts the editor's main tour: 15 steps, counted as one start.
    EXPECT_EQ (editor->getTourOverlay().getNumSteps(), 15);
    EXPECT_EQ (editor->getMainTourStarts(), 1);
    processor.releaseResources();
}
