/*
 * Renders QoraLookAndFeel drawing routines into offscreen images, checks chosen pixels, colours
 * and metrics against fixed values, and saves each image as a snapshot. Each test gets a fresh
 * look-and-feel from the fixture. drawButton attaches that look-and-feel to a button for the
 * length of one render only, and ringDifference compares two renders inside a ring. Most colour
 * checks use channelDistance with a small tolerance so they hold under antialiasing. Exact
 * equality is used only where a flat fill is sampled well away from any edge.
 */
#include "UiTestSupport.h"

#include "ui/QoraFonts.h"
#include "ui/QoraLookAndFeel.h"
#include "ui/QoraPalette.h"

using namespace qora;
using namespace qora::uitest;
using juce::Colour;

namespace
{
// The accent that the button, combo and slider checks compare against. The colour table test
// expects the combo box's focused outline to equal it.
const Colour accent { 0xff7c30e6 };

struct LookAndFeelTest : ::testing::Test
{
    // The display requirement runs before each test, since every test here draws.
    void SetUp() override { MORVA_REQUIRE_DISPLAY(); }
    // GoogleTest builds a new fixture per test, so changes made to this look-and-feel never reach
    // another test.
    QoraLookAndFeel lnf;
};

/** The default button drawn at (4, 4) inside a 96 x 36 transparent image. */
juce::Image drawButton (QoraLookAndFeel& lnf, juce::TextButton& b, bool hover, bool down)
{
    // An 88 x 28 button drawn at (4, 4) leaves a 4-pixel transparent margin on every side of the
    // 96 x 36 image, where the glow outside the button can be measured.
    b.setSize (88, 28);
    // The look-and-feel is attached while drawing so the button's colour lookups resolve through
    // it.
    b.setLookAndFeel (&lnf);
    auto image = render (96, 36, juce::Colours::transparentBlack, 4, 4, [&] (juce::Graphics& g) {
        // The background colour argument is left empty; the tests expect fixed fills for each
        // state.
        lnf.drawButtonBackground (g, b, Colour(), hover, down);
        lnf.drawButtonText (g, b, hover, down);
    });
    // Detached again so the caller's button no longer refers to lnf once the image is returned.
    b.setLookAndFeel (nullptr);
    return image;
}

/** Largest channel difference between two images inside an annulus around (cx, cy). */
int ringDifference (const juce::Image& a, const juce::Image& b, float cx, float cy, float r0, float r1)
{
    // Starting at 0 means equal images, or a ring that holds no pixel centre, give 0.
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // Measured from the pixel's centre (x + 0.5, y + 0.5), so a pixel counts when its
            // centre lies in [r0, r1], both bounds included. Image b is read at the same
            // coordinates as a, so both must be at least a's size.
            const float d = std::hypot ((float) x + 0.5f - cx, (float) y + 0.5f - cy);
            if (d >= r0 && d <= r1)
                worst = juce::jmax (worst, channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
        }
    return worst;
}
} // namespace

TEST_F (LookAndFeelTest, ColourTableFontsAndMetrics)
{
    // Exact ARGB values of the colour table; a palette change must be mirrored here.
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff070608u);
    EXPECT_EQ (lnf.findColour (juce::Label::backgroundColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (lnf.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff1c043du);
    EXPECT_EQ (lnf.findColour (juce::ComboBox::focusedOutlineColourId).getARGB(), 0xff7c30e6u);
    EXPECT_EQ (lnf.findColour (juce::CaretComponent::caretColourId).getARGB(), 0xff8844e8u);

    // The name checks below depend on the embedded typefaces, so the test stops here without them
    // rather than failing for an unrelated reason.
    ASSERT_TRUE (embeddedFontsAvailable());
    EXPECT_EQ (displayFont (17.0f).getTypefaceName(), "Bebas Neue");
    EXPECT_EQ (uiFont (12.0f).getTypefaceName(), "League Spartan");
    EXPECT_FLOAT_EQ (displayFont (17.0f).getHeight(), 17.0f);
    // One typeface per role, shared by every call.
    EXPECT_EQ (uiFont (9.0f).getTypefacePtr().get(), uiFont (30.0f).getTypefacePtr().get());

    juce::TextButton b;
    // Button fonts scale with the height passed in: 40 gives 18, which is 0.45 of it. The same
    // ratio would give 9 for 20, which is raised to the 10-pixel floor.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (b, 20).getHeight(), 10.0f); // 9 is lifted to 10
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (b, 40).getHeight(), 18.0f);
    juce::ComboBox box;
    box.setSize (100, 30);
    // 12.6 is 0.42 of the 30-pixel box height; the 1e-4 margin absorbs float rounding of that
    // product.
    EXPECT_NEAR (lnf.getComboBoxFont (box).getHeight(), 12.6f, 1e-4);
    juce::Slider s;
    EXPECT_EQ (lnf.getSliderThumbRadius (s), 7);
    EXPECT_FLOAT_EQ (lnf.getSliderPopupFont (s).getHeight(), 11.0f);
    juce::Label label;
    label.setFont (uiFont (23.0f));
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 23.0f);
}

TEST_F (LookAndFeelTest, ButtonFillGlowAndOutlineFollowTheState)
{
    struct Case
    {
        const char* name;
        bool toggled, hover, down;
        Colour fill;
        // Alpha of the accent glow as a fraction of 255, expected one pixel outside the button's
        // left edge.
        float glow;
        Colour outline;
    };
    // Toggled states ignore hover, so toggled and toggled_hover expect identical values. The down
    // state's translucent fill is checked over its glow.
    const Case cases[] = {
        { "toggled_down", true, false, true, Colour (0xff0e0220), 0.35f, accent },
        { "toggled", true, false, false, Colour (0xff0e0220), 0.2f, accent },
        { "toggled_hover", true, true, false, Colour (0xff0e0220), 0.2f, accent },
        { "down", false, false, true, accent.withAlpha (0.15f), 0.35f, accent },
        { "hover", false, true, false, accent, 0.25f, accent },
        { "plain", false, false, false, Colour (0xff110e16), 0.0f, Colour (0xff18141e) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new, empty-captioned button per case, so no text lands on the sampled pixels and no
        // toggle state carries over between cases.
        juce::TextButton b ("");
        b.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = drawButton (lnf, b, c.hover, c.down);
        saveSnapshot (image, juce::String ("lnf_button_") + c.name);

        // Inside, away from the text: the fill (over the glow where the fill is translucent).
        const auto inside = image.getPixelAt (4 + 8, 4 + 6);
        // A translucent fill, as in the down case at alpha 0.15, is seen composited over the glow.
        // So the expectation overlays the fill on the accent at the glow's alpha, 0.35 for down.
        const auto expectedInside = c.fill.isOpaque() ? c.fill
                                                      : accent.withAlpha (c.glow).overlaidWith (c.fill);
        // Colour checks allow 3 channel steps. The glow check below expects alpha 0.35 x 255,
        // about 89, for down and 0 for plain, within 2.
        EXPECT_LE (channelDistance (inside, expectedInside), 3) << inside.toDisplayString (true);
        // The 1-pixel outline on the left edge.
        EXPECT_LE (channelDistance (image.getPixelAt (4, 18), c.outline), 3);
        // The glow, one pixel outside the button.
        EXPECT_NEAR (image.getPixelAt (3, 18).getAlpha(), c.glow * 255.0f, 2.0f);
    }
}

TEST_F (LookAndFeelTest, ButtonTextColourFollowsTheState)
{
    juce::TextButton b ("MMMMMM"); // wide letters that still fit at full size
    // The region x 10..85, y 8..27 lies inside the button (x 4..91, y 4..31) clear of its edges.
    // Its brightest pixel is therefore the caption, not the outline or glow.
    const auto brightest = [] (const juce::Image& image) {
        Colour best;
        for (int y = 8; y < 28; ++y)
            for (int x = 10; x < 86; ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    // Toggled, hovered and plain captions are each matched within 8 channel steps of their
    // expected colour.
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_LE (channelDistance (brightest (drawButton (lnf, b, false, false)), Colour (0xffbe90ff)), 8);
    b.setToggleState (false, juce::dontSendNotification);
    EXPECT_LE (channelDistance (brightest (drawButton (lnf, b, true, false)), juce::Colours::white), 8);
    EXPECT_LE (channelDistance (brightest (drawButton (lnf, b, false, false)), Colour (0xff787878)), 8);
}

TEST_F (LookAndFeelTest, StylePropertySelectsTheVariantAndAnythingElseTheDefault)
{
    juce::TextButton plain (""), unknown (""), tumbler ("");
    // An unrecognised style value must draw exactly like a button with no style at all.
    unknown.getProperties().set ("qora_btn_style", "lever");
    tumbler.getProperties().set ("qora_btn_style", "tumbler");
    // With the property unset, styleOf reports "default".
    EXPECT_EQ (QoraLookAndFeel::styleOf (plain, style::buttonProperty), "default");
    const auto a = drawButton (lnf, plain, false, false);
    const auto b = drawButton (lnf, unknown, false, false);
    const auto c = drawButton (lnf, tumbler, false, false);
    int differs = 0, tumblerDiffers = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // Each comparison adds 0 or 1, so these count differing pixels.
            differs += a.getPixelAt (x, y) != b.getPixelAt (x, y);
            tumblerDiffers += a.getPixelAt (x, y) != c.getPixelAt (x, y);
        }
    EXPECT_EQ (differs, 0);
    // More than 100 differing pixels shows the tumbler draws its own variant, not a slight change
    // to the default.
    EXPECT_GT (tumblerDiffers, 100);
}

TEST_F (LookAndFeelTest, TumblerLeverAndLedShowTheState)
{
    for (bool on : { false, true })
    {
        // The rectangle starts at 0.5 and is 119 x 59, so its centre is (60, 30), the reference
        // for the positions below.
        const auto image = render (120, 60, Colour (0xff070608), 0, 0, [&] (juce::Graphics& g) {
            QoraLookAndFeel::drawTumbler (g, { 0.5f, 0.5f, 119.0f, 59.0f }, on, false);
        });
        saveSnapshot (image, on ? "lnf_tumbler_on" : "lnf_tumbler_off");
        // LED centre: plate right = 60 + 0.39 * 119, plus 0.10752 H.
        const int ledX = (int) (60.0f + 0.39f * 119.0f + 0.10752f * 59.0f);
        const auto led = image.getPixelAt (ledX, 30);
        EXPECT_LE (channelDistance (led, on ? Colour (0xff9950ff) : Colour (0xff130a20)), 24) << led.toDisplayString (true);
        // The lever leans towards the state: its ball sits right of centre when on, left when off.
        const float tipX = 60.0f + std::sin (juce::degreesToRadians (on ? 22.0f : -22.0f)) * 0.48f * 59.0f;
        const auto ball = image.getPixelAt ((int) tipX, (int) (30.0f - std::cos (juce::degreesToRadians (22.0f)) * 0.48f * 59.0f));
        // Only brightness above the background is required, which proves something is drawn at the
        // leaning tip but not its colour.
        EXPECT_GT (ball.getPerceivedBrightness(), Colour (0xff070608).getPerceivedBrightness());
    }
}

TEST_F (LookAndFeelTest, TickBoxFillBorderAndCheckMark)
{
    juce::ToggleButton owner;
    for (bool ticked : { false, true })
    {
        const auto image = render (24, 24, Colour (0xff070608), 0, 0, [&] (juce::Graphics& g) {
            // The arguments after the size are ticked, enabled true, not highlighted, not down.
            lnf.drawTickBox (g, owner, 0.0f, 0.0f, 24.0f, 24.0f, ticked, true, false, false);
        });
        saveSnapshot (image, ticked ? "lnf_tickbox_on" : "lnf_tickbox_off");
        // Pixel (1, 12) lies on the left border and (4, 4) in the fill; both are matched exactly,
        // so these areas must be flat colour.
        EXPECT_EQ (image.getPixelAt (1, 12), ticked ? Colour (0xff5d1abb) : Colour (0xff18141e));
        EXPECT_EQ (image.getPixelAt (4, 4), ticked ? Colour (0xff0e0220) : Colour (0xff110e16));
        int checkPixels = 0;
        for (int y = 3; y < 21; ++y)
            for (int x = 3; x < 21; ++x)
                checkPixels += channelDistance (image.getPixelAt (x, y), Colour (0xff8844e8)) < 40;
        EXPECT_EQ (checkPixels > 5, ticked);
    }
}

TEST_F (LookAndFeelTest, KnobKnurlingStartsAtRadius22)
{
    // Knurling is the only part of the knob between 0.84 R and 0.92 R that turns with it: two
    // angles half a knurl apart differ there exactly when knurling is drawn.
    for (float radius : { 14.0f, 21.0f, 21.9f, 22.0f, 30.0f })
    {
        SCOPED_TRACE (radius);
        // The image side is 2R + 24, truncated. For 21.9 that gives 67, with the centre at 33.5
        // and about 12 pixels of margin.
        const int size = (int) (radius * 2.0f) + 24;
        const float c = (float) size * 0.5f;
        const auto knob = [&] (float angle) {
            return render (size, size, Colour (0xff070608), 0, 0, [&] (juce::Graphics& g) {
                QoraLookAndFeel::drawDefaultKnob (g, c, c, radius, angle, false);
            });
        };
        // Turning by 2.5 degrees, half a knurl per the note above, puts the second image's knurls
        // between those of the first.
        const auto a = knob (0.3f), b = knob (0.3f + juce::degreesToRadians (2.5f));
        if (radius == 22.0f)
            saveSnapshot (a, "lnf_knob_r22");
        if (radius == 21.9f)
            saveSnapshot (a, "lnf_knob_r21_9");
        // The ring 0.85 R to 0.91 R sits inside the 0.84 to 0.92 band, keeping a margin from the
        // edges of the parts beside it.
        const int diff = ringDifference (a, b, c, c, 0.85f * radius, 0.91f * radius);
        // 21.9 must show no difference at all while 22 shows at least 4, which pins the threshold
        // between them.
        if (radius >= 22.0f)
            EXPECT_GE (diff, 4);
        else
            EXPECT_EQ (diff, 0);
    }
}

TEST_F (LookAndFeelTest, DialValueArcStartsAbovePosition0_001)
{
    // The sweep runs from 1.2 pi to 2.8 pi, 1.6 pi in all. The value angle passed is start +
    // position x 1.6 pi.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    const float radius = 30.0f, c = 50.0f;
    const auto dial = [&] (float position) {
        return render (100, 100, Colour (0xff070608), 0, 0, [&] (juce::Graphics& g) {
            QoraLookAndFeel::drawDial (g, c, c, radius, start, end, start + position * (end - start), position, false);
        });
    };
    // 0.001 and 0.0011 bracket the threshold: the arc must be absent at 0.001 and present just
    // above it.
    const auto zero = dial (0.0f), limit = dial (0.001f), justAbove = dial (0.0011f), half = dial (0.5f);
    saveSnapshot (justAbove, "lnf_dial_0_0011");
    saveSnapshot (half, "lnf_dial_0_5");
    saveSnapshot (zero, "lnf_dial_0");

    // The arc's round cap at the start angle, just outside the body.
    const float d = 0.99f * radius + 1.0f;
    // d = 0.99 x 30 + 1 = 30.7. sin 1.2 pi is about -0.588 and cos 1.2 pi about -0.809, so ax = 50
    // - 18.0, truncated to 31, and ay = 50 + 24.8, truncated to 74. A 5 x 5 window around that
    // point is searched.
    const int ax = (int) (c + d * std::sin (start)), ay = (int) (c - d * std::cos (start));
    int capDiff = 0, limitDiff = 0;
    for (int y = ay - 2; y <= ay + 2; ++y)
        for (int x = ax - 2; x <= ax + 2; ++x)
        {
            // The cap is detected by a rise in blue alone. limitDiff uses every channel, so the
            // 0.001 dial must match the zero dial exactly in the window.
            capDiff = juce::jmax (capDiff, (int) justAbove.getPixelAt (x, y).getBlue() - (int) zero.getPixelAt (x, y).getBlue());
            limitDiff = juce::jmax (limitDiff, channelDistance (limit.getPixelAt (x, y), zero.getPixelAt (x, y)));
        }
    EXPECT_GE (capDiff, 20);
    EXPECT_EQ (limitDiff, 0);
}

TEST_F (LookAndFeelTest, RotarySliderDrawsTheDialOnlyWhenStyled)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lnf);
    knob.setBounds (0, 0, 70, 70);
    knob.setValue (0.5);
    const auto plain = snapshot (knob);
    // Only the property changes between the two snapshots, so any difference comes from the dial
    // style.
    knob.getProperties().set ("qora_knob_style", "dial");
    const auto dialed = snapshot (knob);
    saveSnapshot (plain, "lnf_rotary_default");
    saveSnapshot (dialed, "lnf_rotary_dial");
    knob.setLookAndFeel (nullptr);
    int differs = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x)
            differs += plain.getPixelAt (x, y) != dialed.getPixelAt (x, y);
    // More than 200 of the 4,900 pixels must differ.
    EXPECT_GT (differs, 200);
}

TEST_F (LookAndFeelTest, LabelsDrawNothingWhileEditedAndLetterpressEngraves)
{
    // The text colour set below is lighter than this background, so plain text cannot add pixels
    // darker than it.
    const Colour grey (0xff505050);
    juce::Label label ("l", "SLICER");
    label.setFont (uiFont (20.0f));
    label.setSize (120, 30);
    label.setColour (juce::Label::textColourId, Colour (0xff888888));

    const auto draw = [&] {
        return render (120, 30, grey, 0, 0, [&] (juce::Graphics& g) { lnf.drawLabel (g, label); });
    };
    // Counts pixels at least 0.05 darker in brightness than the background. Plain text gives none,
    // so any such pixel comes from the letterpress shading.
    const auto countDarker = [&] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                n += image.getPixelAt (x, y).getBrightness() < grey.getBrightness() - 0.05f;
        return n;
    };
    const auto plain = draw();
    label.getProperties().set ("qora_label_style", "letterpress");
    const auto engraved = draw();
    saveSnapshot (engraved, "lnf_label_letterpress");
    EXPECT_EQ (countDarker (plain), 0);
    EXPECT_GT (countDarker (engraved), 10);

    // showEditor only opens an editor on an editable label.
    label.setEditable (true);
    label.showEditor();
    // Stops here if no editor opened, since the blank-drawing check would then test nothing.
    ASSERT_TRUE (label.isBeingEdited());
    const auto editing = draw();
    // Every pixel must remain the background: while its editor shows, the label draws neither text
    // nor background.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (editing.getPixelAt (x, y), grey);
    // Passing true discards the edit, so the label's text is left as it was.
    label.hideEditor (true);
}

TEST_F (LookAndFeelTest, ComboBoxPopupMenuScrollbarAndLinearSlider)
{
    juce::ComboBox box;
    box.setSize (140, 28);
    const auto combo = render (140, 28, juce::Colours::transparentBlack, 0, 0, [&] (juce::Graphics& g) {
        // The box is drawn not pressed, with its button area covering the whole 140 x 28.
        lnf.drawComboBox (g, 140, 28, false, 0, 0, 140, 28, box);
    });
    saveSnapshot (combo, "lnf_combobox");
    EXPECT_EQ (combo.getPixelAt (10, 14), Colour (0xff0e0a14));
    // The arrow is sampled 17 pixels in from the right edge, at y 12.
    EXPECT_EQ (combo.getPixelAt (140 - 17, 12), Colour (0xff5d1abb)); // the arrow

    const auto menu = render (160, 60, juce::Colours::transparentBlack, 0, 0, [&] (juce::Graphics& g) {
        lnf.drawPopupMenuBackground (g, 160, 60);
        // Items are stacked as a highlighted, ticked item at y 4..25, a 6-pixel separator at y
        // 30..35 and a plain item at y 36..57. The flags follow JUCE's order: separator, active,
        // highlighted, ticked, has submenu.
        lnf.drawPopupMenuItem (g, { 0, 4, 160, 22 }, false, true, true, true, false, "Highlighted", {}, nullptr, nullptr);
        lnf.drawPopupMenuItem (g, { 0, 30, 160, 6 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        lnf.drawPopupMenuItem (g, { 0, 36, 160, 22 }, false, true, false, false, false, "Plain", {}, nullptr, nullptr);
    });
    saveSnapshot (menu, "lnf_popup_menu");
    EXPECT_EQ (menu.getPixelAt (0, 50), Colour (0xff18141e));   // border
    EXPECT_EQ (menu.getPixelAt (150, 6), Colour (0xff0e0220));  // highlighted item
    // The ticked item shows a bar at its far left, x 1.
    EXPECT_EQ (menu.getPixelAt (1, 15), Colour (0xff5d1abb));   // ticked bar
    EXPECT_EQ (menu.getPixelAt (80, 30), Colour (0xff18141e));  // separator
    // The separator line does not reach x 3, where the menu background shows through.
    EXPECT_EQ (menu.getPixelAt (3, 30), Colour (0xff0a080c));   // separator inset
    EXPECT_EQ (menu.getPixelAt (150, 50), Colour (0xff0a080c)); // plain item

    // A disabled item (such as "Paste row" with nothing copied) under the mouse: no highlight,
    // and its text far dimmer than the same item's when enabled.
    const auto item = [&] (bool active) {
        return render (160, 22, juce::Colours::transparentBlack, 0, 0, [&] (juce::Graphics& g) {
            lnf.drawPopupMenuBackground (g, 160, 22);
            // Only the active flag differs between the two renders; the item is highlighted in
            // both.
            lnf.drawPopupMenuItem (g, { 0, 0, 160, 22 }, false, active, true, false, false, "Paste row", {}, nullptr, nullptr);
        });
    };
    // Takes the brightest pixel over columns 8..79 at full height, the span that holds the
    // caption.
    const auto brightest = [] (const juce::Image& image) {
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 8; x < 80; ++x)
                b = std::max (b, image.getPixelAt (x, y).getBrightness());
        return b;
    };
    const auto enabled = item (true), disabled = item (false);
    saveSnapshot (disabled, "lnf_popup_menu_disabled_item");
    EXPECT_EQ (enabled.getPixelAt (150, 11), Colour (0xff0e0220));  // highlighted
    EXPECT_EQ (disabled.getPixelAt (150, 11), Colour (0xff0a080c)); // not highlighted
    EXPECT_GT (brightest (enabled), 0.75f);
    EXPECT_LT (brightest (disabled), 0.45f);

    juce::ScrollBar bar (true);
    const auto scroll = render (12, 100, juce::Colours::transparentBlack, 0, 0, [&] (juce::Graphics& g) {
        // A vertical 12 x 100 bar with its thumb from y 20, 30 long. y 35 lies in the thumb and y
        // 5 on the track above it.
        lnf.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 30, false, false);
    });
    saveSnapshot (scroll, "lnf_scrollbar");
    EXPECT_EQ (scroll.getPixelAt (6, 5), Colour (0xff0a080c));
    EXPECT_EQ (scroll.getPixelAt (6, 35), Colour (0xff0e0220));

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.setBounds (0, 0, 200, 30);
    slider.setValue (5.0);
    slider.setRange (0.0, 10.0);
    // The value is set again once the range is 0 to 10, leaving the thumb near the middle of the
    // 200-pixel width.
    slider.setValue (5.0);
    const auto linear = snapshot (slider);
    slider.setLookAndFeel (nullptr);
    saveSnapshot (linear, "lnf_linear_slider");
    // Value part in the accent left of the thumb, bare track right of it.
    EXPECT_LE (channelDistance (linear.getPixelAt (40, 15), accent), 60);
    // x 40 lies left of the middle thumb, in the value part checked above with a 60-step
    // tolerance. x 170 lies right of it, on the bare track.
    EXPECT_LE (channelDistance (linear.getPixelAt (170, 15), Colour (0xff0a0606)), 20);
}

TEST_F (LookAndFeelTest, NarrowButtonsShrinkTheirCaptionInsteadOfCuttingIt)
{
    // The drums toolbar's NEW is 38 pixels wide: its caption must show as letters, not "...".
    const auto inkWidth = [this] (const juce::String& text, int width) {
        juce::TextButton b (text);
        b.setSize (width, 28);
        b.setLookAndFeel (&lnf);
        const auto image = render (width, 28, juce::Colours::black, 0, 0,
                                   [&] (juce::Graphics& g) { lnf.drawButtonText (g, b, false, false); });
        b.setLookAndFeel (nullptr);
        // With no ink at all, left stays at width and right at -1, so the result is -width and
        // fails the lower bound below.
        int left = width, right = -1;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < width; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.25f)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }
        return right - left + 1;
    };

    for (const auto* caption : { "NEW", "LOAD", "SAVE" })
    {
        // The 120-pixel render shows the caption at full size, an upper bound for the narrow one.
        const int wide = inkWidth (caption, 120);
        const int narrow = inkWidth (caption, 38);
        // 20 to 30 pixels of ink in a 38-pixel button is wide enough to be the letters and narrow
        // enough to stay inside the padding.
        EXPECT_GE (narrow, 20) << caption << ": the caption was cut down";
        EXPECT_LE (narrow, 30) << caption << ": the caption spills over the button's padding";
        EXPECT_LE (narrow, wide) << caption;
    }
}

TEST_F (LookAndFeelTest, ToggleButtonsStyledAsTumblersShowTheSwitchAndTheirCaption)
{
    // Each toggle is drawn neither highlighted nor down.
    const auto draw = [this] (juce::ToggleButton& b) {
        b.setLookAndFeel (&lnf);
        auto image = render (b.getWidth(), b.getHeight(), Colour (0xff070608), 0, 0,
                             [&] (juce::Graphics& g) { lnf.drawToggleButton (g, b, false, false); });
        b.setLookAndFeel (nullptr);
        return image;
    };
    // Counts columns from fromX that hold at least one pixel brighter than 0.3. The break stops at
    // the first such pixel, so each column counts once.
    const auto inkColumns = [] (const juce::Image& image, int fromX) {
        int columns = 0;
        for (int x = fromX; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                {
                    ++columns;
                    break;
                }
        return columns;
    };

    juce::ToggleButton rev ("REV");
    rev.getProperties().set (style::buttonProperty, style::tumbler);
    rev.setSize (64, 22);
    rev.setToggleState (true, juce::dontSendNotification);
    const auto on = draw (rev);
    saveSnapshot (on, "lnf_toggle_tumbler_on");

    // The switch takes the left 1.5 heights (33 px) with its LED lit; the caption follows.
    const auto expected = render (33, 22, Colour (0xff070608), 0, 0, [] (juce::Graphics& g) {
        // The reference switch is drawTumbler itself, rendered from the origin over exactly the
        // switch's area with the LED on.
        QoraLookAndFeel::drawTumbler (g, { 0.0f, 0.0f, 33.0f, 22.0f }, true, false);
    });
    int same = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 33; ++x)
            same += channelDistance (on.getPixelAt (x, y), expected.getPixelAt (x, y)) <= 2;
    // More than nine tenths of the 726 pixels, at least 654, must be within 2 steps of the
    // reference.
    EXPECT_GT (same, 33 * 22 * 9 / 10);
    // Columns are counted from x 35, 2 pixels right of the 33-pixel switch; 12 lit columns means
    // letters rather than an ellipsis.
    EXPECT_GE (inkColumns (on, 35), 12) << "REV must be readable, not dots";

    // Without the style a toggle keeps JUCE's tick box layout.
    juce::ToggleButton plain ("REV");
    plain.setSize (64, 22);
    const auto boxed = draw (plain);
    // Pixel (10, 11) lies inside the tumbler's area, and the unstyled toggle must draw something
    // different there.
    EXPECT_GT (channelDistance (boxed.getPixelAt (10, 11), on.getPixelAt (10, 11)), 0);
}
