// Widgets that carry colours of their own are drawn in them (the palette fills in only what a
// widget leaves unset), and a drum knob's value text lingers after the mouse has left.

#include "UiTestSupport.h"

#include "ui/QoraLookAndFeel.h"
#include "ui/drums/DrumsPanel.h"
#include "ui/drums/KnobSlider.h"
#include "ui/slicer/SlicerPanel.h"

#include <functional>
#include <memory>

using namespace qora;
using namespace qora::uitest;
using juce::Colour;

namespace
{
/** The editor's colours as its look is described, each written once, here, and not taken from
    the code: what a picture must show. */
namespace documented
{
    // The palette the look and feel draws unset colours in.
    const Colour lightViolet (0xffbe90ff), deepViolet (0xff5d1abb), toggledFill (0xff0e0220), outline (0xff18141e),
        plainFill (0xff110e16), dimText (0xff787878), text (0xffdddddd), comboFill (0xff0e0a14), menuFill (0xff0a080c);
    // What the drums panel's and the slicer panel's widgets carry.
    const Colour padButton (0xff0f0808), padButtonText (0xff666666), muteOn (0xff39156b), soloOn (0xff7c30e6),
        onText (0xffbe90ff), toolbarButton (0xcc140808), toolbarText (0xff888888), switchOn (0xff1c043d),
        autoKit (0xcc1a0b30), kitOutline (0xff130a20), kitArrow (0xff666666), kitMenu (0xff0a080e), kitMenuText (0xff888888),
        kitMenuHighlight (0xff0e0220), kitMenuHighlightText (0xff8844e8), kitMenuHeader (0xffa070f0), knobValueText (0xff888888);
} // namespace documented

struct WidgetColoursTest : ::testing::Test
{
    void SetUp() override { MORVA_REQUIRE_DISPLAY(); }
    QoraLookAndFeel lnf;
};

/** A button drawn as the editor draws it, 48 x 20 on black. */
juce::Image drawButton (QoraLookAndFeel& lnf, juce::TextButton& b)
{
    const auto bounds = b.getBounds();
    b.setSize (48, 20);
    auto image = render (48, 20, juce::Colours::black, 0, 0, [&] (juce::Graphics& g) {
        lnf.drawButtonBackground (g, b, Colour(), false, false);
        lnf.drawButtonText (g, b, false, false);
    });
    b.setBounds (bounds);
    return image;
}

/** Whether some pixel of `image` inside `area` is within `tolerance` of `colour`. */
bool hasPixelNear (const juce::Image& image, juce::Rectangle<int> area, Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                return true;
    return false;
}
} // namespace

TEST_F (WidgetColoursTest, ButtonsAndMenusUseTheColoursTheyCarry)
{
    DrumsPanel drums;
    SlicerPanel slicer;
    auto& pad = drums.getPad (0);
    juce::TextButton plain ("PLAIN");
    const auto over = [] (Colour c) { return Colour (0xff000000).overlaidWith (c); };

    struct Case
    {
        const char* what;
        juce::TextButton& button;
        bool on;
        Colour fill, text;
    };
    using namespace documented;
    const Case cases[] = {
        { "M on", pad.muteButton, true, muteOn, onText },
        { "S on", pad.soloButton, true, soloOn, onText },
        { "M off", pad.muteButton, false, padButton, padButtonText },
        { "AUTOKIT", slicer.autoKitButton, false, over (autoKit), onText },
        { "NEW", drums.newButton, false, over (toolbarButton), toolbarText },
        { "COMP on", drums.compButton, true, switchOn, onText },
        { "a button without colours, on", plain, true, toggledFill, lightViolet },
        { "a button without colours, off", plain, false, plainFill, dimText },
    };
    for (const auto& c : cases)
    {
        c.button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = drawButton (lnf, c.button);
        EXPECT_LE (channelDistance (image.getPixelAt (4, 10), c.fill), 2) << c.what << ": " << image.getPixelAt (4, 10).toDisplayString (true);
        EXPECT_TRUE (hasPixelNear (image, { 8, 4, 32, 12 }, c.text, 24)) << c.what;
    }

    // Combo boxes: the kit selector in its own fill, outline and arrow colours, a plain box in the palette's.
    juce::ComboBox plainBox;
    struct BoxCase
    {
        const char* what;
        juce::ComboBox& box;
        Colour fill, outline, arrow;
    };
    const BoxCase boxes[] = {
        { "kit selector", drums.kitSelector, over (toolbarButton), kitOutline, kitArrow },
        { "a box without colours", plainBox, comboFill, outline, deepViolet },
    };
    for (const auto& c : boxes)
    {
        const auto image = render (120, 28, juce::Colours::black, 0, 0, [&] (juce::Graphics& g) {
            lnf.drawComboBox (g, 120, 28, false, 0, 0, 120, 28, c.box);
        });
        EXPECT_LE (channelDistance (image.getPixelAt (40, 14), c.fill), 2) << c.what;
        EXPECT_LE (channelDistance (image.getPixelAt (40, 0), c.outline), 3) << c.what << ": " << image.getPixelAt (40, 0).toDisplayString (true);
        EXPECT_LE (channelDistance (image.getPixelAt (103, 13), c.arrow), 8) << c.what << ": " << image.getPixelAt (103, 13).toDisplayString (true);
    }

    // Menus: the kit selector's list in its own colours, any other menu in the palette's.
    juce::Component other;
    struct MenuCase
    {
        const char* what;
        juce::Component* owner;
        Colour fill, text, highlightFill, highlightText, header;
    };
    const MenuCase menus[] = {
        { "kit selector", &drums.kitSelector, kitMenu, kitMenuText, kitMenuHighlight, kitMenuHighlightText, kitMenuHeader },
        { "other", &other, menuFill, text, toggledFill, lightViolet, lightViolet },
    };
    for (const auto& m : menus)
    {
        const auto options = juce::PopupMenu::Options().withTargetComponent (m.owner);
        juce::PopupMenu::Item item ("KIT NAME");
        item.itemID = 2;
        const auto draw = [&] (bool highlighted) {
            return render (160, 24, juce::Colours::black, 0, 0, [&] (juce::Graphics& g) {
                lnf.drawPopupMenuBackgroundWithOptions (g, 160, 24, options);
                lnf.drawPopupMenuItemWithOptions (g, { 0, 0, 160, 24 }, highlighted, item, options);
            });
        };
        const auto plainItem = draw (false), lit = draw (true);
        EXPECT_EQ (plainItem.getPixelAt (150, 12), m.fill) << m.what;
        EXPECT_TRUE (hasPixelNear (plainItem, { 10, 4, 100, 16 }, m.text, 24)) << m.what;
        EXPECT_EQ (lit.getPixelAt (150, 12), m.highlightFill) << m.what;
        EXPECT_TRUE (hasPixelNear (lit, { 10, 4, 100, 16 }, m.highlightText, 24)) << m.what;

        const auto header = render (160, 24, juce::Colours::black, 0, 0, [&] (juce::Graphics& g) {
            lnf.drawPopupMenuSectionHeaderWithOptions (g, { 0, 0, 160, 24 }, "KITS", options);
        });
        EXPECT_TRUE (hasPixelNear (header, { 10, 0, 100, 24 }, m.header, 24)) << m.what;
    }
}

TEST_F (WidgetColoursTest, KnobValueTextShowsOnHoverAndLingers150Ms)
{
    KnobSlider knob (0.5);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setBounds (0, 0, 34, 47);
    knob.setLookAndFeel (&lnf);
    const auto strip = juce::Rectangle<int> (0, 47 - 14, 34, 14);
    const auto showsValue = [&] { return hasPixelNear (snapshot (knob), strip, documented::knobValueText, 20); };

    EXPECT_FALSE (showsValue());
    knob.mouseEnter (mouseEventAt (knob, { 17.0f, 20.0f }));
    EXPECT_TRUE (showsValue());
    knob.mouseExit (mouseEventAt (knob, { 60.0f, 20.0f }));
    EXPECT_TRUE (showsValue()) << "the value text lingers after the mouse leaves";
    knob.timerCallback(); // the linger's end
    EXPECT_FALSE (showsValue());

    // With the real timer: still shown after leaving (the timer's callback runs on this thread,
    // so nothing can end the linger before the message loop runs), then gone by itself, and not
    // before about 150 ms went by.
    knob.mouseEnter (mouseEventAt (knob, { 17.0f, 20.0f }));
    const auto left = juce::Time::getMillisecondCounterHiRes();
    knob.mouseExit (mouseEventAt (knob, { 60.0f, 20.0f }));
    EXPECT_TRUE (showsValue());
    ASSERT_TRUE (waitUntil ([&] { return ! showsValue(); }, 5000));
    // JUCE's timers run on their own coarse ticks and may fire a tick or two early.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - left, 100.0);
    knob.setLookAndFeel (nullptr);
}
