/*
 * Tests the header, drawn with the plug-in's look and feel at 1220 by 56. It checks the geometry
 * and tooltips of the SAVE, DRUMS and SLICER buttons at that size and at 960 by 40. It checks that
 * the two route buttons act as a radio pair whose clicks are reported through onRouteChanged,
 * while setRoute changes them silently. It also checks that the logo is clickable only once a
 * paint has laid it out, and samples painted pixels. The fixture's callbacks count what they
 * receive, so each test compares routes, logoClicks and saves against expected values.
 */
#include "UiTestSupport.h"

#include "ui/Header.h"
#include "ui/QoraLookAndFeel.h"

#include <vector>

using namespace qora;
using namespace qora::uitest;
using juce::Colour;

namespace
{
struct HeaderTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        // Detached again in TearDown, so the header does not keep referring to lnf once the test
        // ends.
        header.setLookAndFeel (&lnf);
        header.setBounds (0, 0, 1220, 56);
        header.onRouteChanged = [this] (int r) { routes.push_back (r); };
        header.onLogoClicked = [this] { ++logoClicks; };
        header.onSave = [this] { ++saves; };
    }
    void TearDown() override { header.setLookAndFeel (nullptr); }

    // Builds a mouse event at a point in the header's own coordinates; it is used for both presses
    // and moves.
    juce::MouseEvent pressAt (juce::Point<float> p) { return mouseEventAt (header, p); }

    QoraLookAndFeel lnf;
    Header header;
    std::vector<int> routes;
    int logoClicks = 0, saves = 0;
};
} // namespace

TEST_F (HeaderTest, ButtonGeometryAndFocus)
{
    EXPECT_EQ (header.getSaveButton().getBounds(), juce::Rectangle<int> (1150, 15, 62, 26));
    EXPECT_EQ (header.getDrumsButton().getBounds(), juce::Rectangle<int> (540, 14, 68, 28));
    EXPECT_EQ (header.getSlicerButton().getBounds(), juce::Rectangle<int> (612, 14, 68, 28));
    EXPECT_TRUE (header.getDrumsButton().getToggleState());
    EXPECT_FALSE (header.getSlicerButton().getToggleState());
    for (auto* b : { &header.getDrumsButton(), &header.getSlicerButton() })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        // Radio group 1 makes turning one route button on turn the other off.
        EXPECT_EQ (b->getRadioGroupId(), 1);
        EXPECT_TRUE (b->getClickingTogglesState());
    }
    EXPECT_EQ (header.getSaveButton().getTooltip(), "Save the current kit as a folder (kit.json + samples)");
    EXPECT_EQ (header.getDrumsButton().getTooltip(), "Route QWERTY keys to the drum pads (Tab to toggle)");
    EXPECT_EQ (header.getSlicerButton().getTooltip(), "Route QWERTY keys to the slicer slices (Tab to toggle)");

    // SAVE moves left by 260, the full width change, and so stays 8 pixels from the right edge
    // (890 + 62 = 952). DRUMS moves by half of that (540 to 410), staying centred. Both drop 8
    // pixels as the height shrinks by 16.
    header.setBounds (0, 0, 960, 40);
    EXPECT_EQ (header.getSaveButton().getBounds(), juce::Rectangle<int> (890, 7, 62, 26));
    EXPECT_EQ (header.getDrumsButton().getBounds(), juce::Rectangle<int> (410, 6, 68, 28));
}

TEST_F (HeaderTest, SetRouteShowsTheRouteWithoutNotifying)
{
    // Only the toggles change; the empty routes list after the pump shows no callback was made.
    header.setRoute (1);
    EXPECT_TRUE (header.getSlicerButton().getToggleState());
    EXPECT_FALSE (header.getDrumsButton().getToggleState());
    header.setRoute (0);
    EXPECT_TRUE (header.getDrumsButton().getToggleState());
    EXPECT_FALSE (header.getSlicerButton().getToggleState());
    pumpMessages();
    EXPECT_TRUE (routes.empty());
}

TEST_F (HeaderTest, ClicksReportRoutesAndSave)
{
    header.getSlicerButton().triggerClick();
    pumpMessages();
    header.getSlicerButton().triggerClick(); // already on: stays on and reports SLICER again
    pumpMessages();
    EXPECT_EQ (routes, (std::vector<int> { 1, 1 }));
    EXPECT_TRUE (header.getSlicerButton().getToggleState());
    EXPECT_FALSE (header.getDrumsButton().getToggleState());

    header.getDrumsButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (routes, (std::vector<int> { 1, 1, 0 }));
    EXPECT_TRUE (header.getDrumsButton().getToggleState());

    header.getSaveButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (saves, 1);
}

TEST_F (HeaderTest, LogoIsClickableOnlyAfterThePaint)
{
    // Before any paint the logo has no bounds, so a press where it will be drawn counts no click.
    EXPECT_TRUE (header.getLogoBounds().isEmpty());
    header.mouseDown (pressAt ({ 30.0f, 28.0f }));
    EXPECT_EQ (logoClicks, 0);

    // The paint loads the logo and fixes its clickable bounds.
    const auto image = snapshot (header);
    saveSnapshot (image, "header");
    ASSERT_TRUE (header.getLogo().isValid());
    EXPECT_EQ (header.getLogo().getWidth(), 800);
    EXPECT_EQ (header.getLogo().getHeight(), 349);
    // A 56-pixel header draws the logo 45 pixels high; the clickable area is 4 pixels larger all round.
    const int logoW = (int) (45.0f * 800.0f / 349.0f);
    EXPECT_EQ (header.getLogoBounds(), juce::Rectangle<int> (10, 3, logoW + 8, 45 + 8));

    header.mouseDown (pressAt ({ 30.0f, 28.0f }));
    EXPECT_EQ (logoClicks, 1);
    // x 400 lies far right of the logo area, which ends at x 121.
    header.mouseDown (pressAt ({ 400.0f, 28.0f }));
    EXPECT_EQ (logoClicks, 1);

    header.mouseMove (pressAt ({ 30.0f, 28.0f }));
    // Hovering the logo shows a pointing hand; anywhere else the normal cursor returns.
    EXPECT_EQ (header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    header.mouseMove (pressAt ({ 400.0f, 28.0f }));
    EXPECT_EQ (header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (HeaderTest, PaintedRulesAndButtons)
{
    const auto image = snapshot (header);
    // The line above the bottom rule, and the rule: brightest in the middle, dark at both ends.
    EXPECT_EQ (image.getPixelAt (300, 54), Colour (0xff18141e));
    // x 610 is the middle of the 1220-pixel header; it must be at least 60 bluer in the blue
    // channel than x 0.
    const auto middle = image.getPixelAt (610, 55), leftEnd = image.getPixelAt (0, 55);
    EXPECT_GT (middle.getBlue(), leftEnd.getBlue() + 60);
    EXPECT_LE (channelDistance (image.getPixelAt (1219, 55), Colour (0xff0c0808)), 3);
    // DRUMS toggled, SLICER plain.
    EXPECT_EQ (image.getPixelAt (544, 18), Colour (0xff0e0220));
    EXPECT_EQ (image.getPixelAt (616, 18), Colour (0xff110e16));
    EXPECT_EQ (image.getPixelAt (540, 28), Colour (0xff7c30e6));
    EXPECT_EQ (image.getPixelAt (612, 28), Colour (0xff18141e));
    // Logo (a violet mark on the left) and the divider after it.
    const int divider = (int) (28.0f + 45.0f * 800.0f / 349.0f);
    EXPECT_EQ (image.getPixelAt (divider, 28), Colour (0xff18141e));
    int violet = 0;
    // Counts strongly blue pixels in the box the logo is drawn in, x 14 to 59 and y 7 to 51; more
    // than 100 are needed.
    for (int y = 7; y < 52; ++y)
        for (int x = 14; x < 60; ++x)
            violet += image.getPixelAt (x, y).getBlue() > 150;
    EXPECT_GT (violet, 100);
}
