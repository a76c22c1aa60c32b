/*
 * Implements a JUCE look-and-feel that paints buttons, tumbler switches, tick boxes, scrollbars,
 * popup menus, combo boxes, labels and linear and rotary sliders in the palette's colours and the
 * qora fonts. A component picks another drawing by setting a string property that styleOf reads:
 * tumbler for buttons, letterpress for labels, dial for knobs; anything else, or no property, gets
 * the standard drawing. Components that set some colour ids themselves override the palette,
 * because each draw method checks isColourSpecified on the component before falling back. Small
 * helpers in the anonymous namespace do the geometry (polar, circle) and shared fills. Every
 * popup-menu overload goes through menuColoursFor and two shared painters, so the plain and
 * Options variants look the same.
 */
#include "QoraLookAndFeel.h"

#include "QoraFonts.h"
#include "QoraPalette.h"

#include <cmath>

namespace qora
{
namespace
{
    using juce::Colour;
    namespace Colours = juce::Colours;

    // Shorthands for translucent black and white, used for the shadows, rims, highlights and
    // sheens below.
    Colour black (float alpha) { return Colours::black.withAlpha (alpha); }
    Colour white (float alpha) { return Colours::white.withAlpha (alpha); }

    /** A point at distance d from (cx, cy) along angle a, clockwise from 12 o'clock. */
    juce::Point<float> polar (float cx, float cy, float d, float a)
    {
        // Angle 0 gives (cx, cy - d), straight up, and pi/2 gives (cx + d, cy). JUCE's rotary
        // angles use the same clockwise-from-12 convention, so slider angles can be passed in
        // unchanged.
        return { cx + d * std::sin (a), cy - d * std::cos (a) };
    }

    juce::Rectangle<float> circle (float cx, float cy, float radius)
    {
        // Bounding box of the circle, in the form fillEllipse and drawEllipse take.
        return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
    }

    void fillRadialCircle (juce::Graphics& g, float cx, float cy, float radius, Colour inner,
                           juce::Point<float> innerAt, Colour outer, juce::Point<float> outerAt)
    {
        // A radial gradient: inner colour at innerAt, reaching the outer colour at the distance of
        // outerAt. Shifting both points off centre gives a body lit from the top left.
        g.setGradientFill (juce::ColourGradient (inner, innerAt, outer, outerAt, true));
        g.fillEllipse (circle (cx, cy, radius));
    }

    void fillGlow (juce::Graphics& g, float cx, float cy, Colour colour, float fadeRadius, float fillRadius)
    {
        // Fades from the colour at the centre to fully transparent at fadeRadius. Where fillRadius
        // is larger, the ring beyond the fade takes the last, transparent, colour, so the glow has
        // no hard edge.
        g.setGradientFill (juce::ColourGradient (colour, cx, cy, colour.withAlpha (0.0f), cx + fadeRadius, cy, true));
        g.fillEllipse (circle (cx, cy, fillRadius));
    }

    /** Draws `text` fitted into `area`; a caption too wide for it is drawn smaller (and at most a
        little narrower) rather than cut down to "...". */
    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Font font,
                      Colour colour, juce::Justification justification, int maxLines)
    {
        // Shrinks the font only when even the 85% squeeze that drawFittedText is allowed would not
        // fit. Example: text 200 px wide on one line in a 100 px area gives 170 > 100, so a 20 px
        // font becomes 20 * 100 / 170, about 11.8 px, with a floor of 6.
        constexpr float minSqueeze = 0.85f;
        // Width is divided per line, and jmax keeps a maxLines of 0 from dividing by zero. The
        // width > 0 test skips empty text.
        const float width = font.getStringWidthFloat (text) / (float) juce::jmax (1, maxLines);
        if (width * minSqueeze > (float) area.getWidth() && width > 0.0f)
            font.setHeight (juce::jmax (6.0f, font.getHeight() * (float) area.getWidth() / (width * minSqueeze)));
        g.setFont (font);
        g.setColour (colour);
        g.drawFittedText (text, area, justification, maxLines, minSqueeze);
    }

    juce::Rectangle<float> reducedBounds (const juce::Component& c)
    {
        // A half-pixel inset puts 1-pixel strokes on pixel centres; jmax keeps a zero-sized
        // component from giving a negative size.
        return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f),
                 juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
    }
} // namespace

QoraLookAndFeel::QoraLookAndFeel()
{
    using namespace juce;
    // Id and ARGB pairs registered on the look-and-feel, so findColour returns them for any
    // component that sets none of its own. drawLabel reads the Label entries this way. The
    // own/pick lambdas below check only the component's own colours, so these entries do not
    // replace the palette fallbacks there.
    const std::pair<int, uint32> table[] = {
        { ResizableWindow::backgroundColourId, 0xff070608 },
        { Label::backgroundColourId, 0x00000000 },
        { Label::outlineColourId, 0x00000000 },
        { Label::textColourId, 0xffdddddd },
        { TextButton::buttonColourId, 0xff110e16 },
        { TextButton::buttonOnColourId, 0xff1c043d },
        { TextButton::textColourOffId, 0xff787878 },
        { TextButton::textColourOnId, 0xffbe90ff },
        { ComboBox::backgroundColourId, 0xff0e0a14 },
        { ComboBox::textColourId, 0xffdddddd },
        { ComboBox::outlineColourId, 0xff18141e },
        { ComboBox::arrowColourId, 0xff5d1abb },
        { ComboBox::focusedOutlineColourId, 0xff7c30e6 },
        { PopupMenu::backgroundColourId, 0xff0a080c },
        { PopupMenu::textColourId, 0xffdddddd },
        { PopupMenu::headerTextColourId, 0xffbe90ff },
        { PopupMenu::highlightedBackgroundColourId, 0xff0e0220 },
        { PopupMenu::highlightedTextColourId, 0xffbe90ff },
        { Slider::backgroundColourId, 0xff0a0606 },
        { Slider::trackColourId, 0xff7c30e6 },
        { Slider::thumbColourId, 0xff7c30e6 },
        { Slider::textBoxTextColourId, 0xffdddddd },
        { Slider::textBoxBackgroundColourId, 0xff0e0a14 },
        { Slider::textBoxOutlineColourId, 0xff18141e },
        { ScrollBar::backgroundColourId, 0xff0a080c },
        { ScrollBar::thumbColourId, 0xff1c043d },
        { ScrollBar::trackColourId, 0xff18141e },
        { ListBox::backgroundColourId, 0xff070608 },
        { ListBox::textColourId, 0xffdddddd },
        { ListBox::outlineColourId, 0xff18141e },
        { TextEditor::backgroundColourId, 0xff0e0a14 },
        { TextEditor::textColourId, 0xffdddddd },
        { TextEditor::highlightColourId, 0xff1c043d },
        { TextEditor::outlineColourId, 0xff18141e },
        { TextEditor::focusedOutlineColourId, 0xff7c30e6 },
        { CaretComponent::caretColourId, 0xff8844e8 },
        { ProgressBar::backgroundColourId, 0xff18141e },
        { ProgressBar::foregroundColourId, 0xff9950ff },
    };
    for (const auto& [id, argb] : table)
        setColour (id, Colour (argb));
}

juce::String QoraLookAndFeel::styleOf (const juce::Component& c, const char* property)
{
    // Reads the named property from the component's property set; a component that never set it
    // reads "default". Any value that matches no style constant also gets the standard drawing.
    return c.getProperties().getWithDefault (property, "default").toString();
}

//==============================================================================
void QoraLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width,
                                     int height, bool isScrollbarVertical, int thumbStart,
                                     int thumbSize, bool isMouseOver, bool)
{
    // Flat scrollbar: the whole bar gets the menu fill, then the thumb is drawn over it at
    // thumbStart along the bar's axis, in a stronger colour while hovered.
    g.setColour (palette::menuFill);
    g.fillRect (x, y, width, height);
    g.setColour (isMouseOver ? palette::buttonOn : palette::toggledFill);
    if (isScrollbarVertical)
        g.fillRect (x, y + thumbStart, width, thumbSize);
    else
        g.fillRect (x + thumbStart, y, thumbSize, height);
}

//==============================================================================
void QoraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool isHighlighted, bool isDown)
{
    const auto r = reducedBounds (button);
    // Any button drawn through this method with the tumbler style becomes a switch; none of the
    // fill and outline code below runs for it.
    if (styleOf (button, style::buttonProperty) == style::tumbler)
    {
        drawTumbler (g, r, button.getToggleState(), isHighlighted);
        return;
    }

    // A button that specifies its own colours (the pads' M and S, AUTOKIT, the kit buttons) is
    // filled with them; the others with the palette's.
    const auto own = [&button] (int id, Colour fallback) { return button.isColourSpecified (id) ? button.findColour (id) : fallback; };
    const bool toggled = button.getToggleState();
    Colour fill = own (juce::TextButton::buttonColourId, palette::plainFill);
    float glow = 0.0f;
    // State precedence is toggled, then pressed, then hovered. Pressing an already toggled button
    // keeps its on-fill and only raises the glow from 0.2 to 0.35.
    if (toggled)
    {
        fill = own (juce::TextButton::buttonOnColourId, palette::toggledFill);
        glow = isDown ? 0.35f : 0.2f;
    }
    else if (isDown)
    {
        fill = palette::accent.withAlpha (0.15f);
        glow = 0.35f;
    }
    else if (isHighlighted)
    {
        fill = palette::accent;
        glow = 0.25f;
    }

    // The glow is a rounded rectangle 2 px larger, painted before the fill, so only its rim shows
    // as a halo.
    if (glow > 0.0f)
    {
        g.setColour (palette::accent.withAlpha (glow));
        g.fillRoundedRectangle (r.expanded (2.0f), 5.0f);
    }
    g.setColour (fill);
    g.fillRoundedRectangle (r, 4.0f);
    // The outline switches to the accent colour in any active state and is the plain outline
    // otherwise.
    g.setColour (toggled || isDown || isHighlighted ? palette::accent : palette::outline);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

juce::Font QoraLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Height is 45% of the button height with a floor of 10: a 30 px button gets 13.5 px and a 20
    // px button gets 10 px.
    return uiFont (juce::jmax (10.0f, (float) buttonHeight * 0.45f));
}

void QoraLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool)
{
    const auto own = [&button] (int id, Colour fallback) { return button.isColourSpecified (id) ? button.findColour (id) : fallback; };
    // Caption colour: a toggled button uses its own on-colour or light violet; an off button is
    // white on hover, else its own off-colour or dim text. Text is kept to one line, inset 4 by 2
    // px.
    drawCaption (g, button.getButtonText(), button.getLocalBounds().reduced (4, 2),
                 getTextButtonFont (button, button.getHeight()),
                 button.getToggleState() ? own (juce::TextButton::textColourOnId, palette::lightViolet)
                                         : (isHighlighted ? Colours::white : own (juce::TextButton::textColourOffId, palette::dimText)),
                 juce::Justification::centred, 1);
}

void QoraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    // Only tumbler-styled toggle buttons are custom; all others are drawn by LookAndFeel_V4.
    if (styleOf (button, style::buttonProperty) != style::tumbler)
    {
        juce::LookAndFeel_V4::drawToggleButton (g, button, isHighlighted, isDown);
        return;
    }

    auto area = button.getLocalBounds();
    // The switch is 1.5 times as wide as the button is tall, capped at the button width. Example:
    // 20 px high and 100 px wide gives a 30 px switch and a 68 px caption after the 2 px gap. A
    // button narrower than that is all switch and shows no caption.
    const int switchWidth = juce::jmin (area.getWidth(), juce::roundToInt ((float) area.getHeight() * 1.5f));
    drawTumbler (g, area.removeFromLeft (switchWidth).toFloat(), button.getToggleState(), isHighlighted);
    if (area.getWidth() > 2)
        drawCaption (g, button.getButtonText(), area.withTrimmedLeft (2),
                     uiFont (juce::jmin (11.0f, (float) button.getHeight() * 0.42f)),
                     button.getToggleState() ? palette::lightViolet : (isHighlighted ? Colours::white : palette::dimText),
                     juce::Justification::centredLeft, 2);
}

// Every size scales with the height H of b; the width W only sets the plate width. Parts are
// painted back to front: plate shadow, plate, slot, rim, lever shadow, lever, highlight, ball,
// LED.
void QoraLookAndFeel::drawTumbler (juce::Graphics& g, juce::Rectangle<float> b, bool on, bool hover)
{
    const float W = b.getWidth(), H = b.getHeight();
    const float cx = b.getCentreX(), cy = b.getCentreY();

    // Plate with its shadow, body, slot and rim.
    const auto plate = juce::Rectangle<float> (0.78f * W, 0.42f * H).withCentre ({ cx, cy });
    g.setColour (black (0.45f));
    g.fillRoundedRectangle (plate.expanded (2.0f, 1.5f), 0.231f * H);
    g.setGradientFill (juce::ColourGradient (palette::knobLight, plate.getTopLeft(), palette::knobDark,
                                             plate.getBottomRight(), true));
    g.fillRoundedRectangle (plate, 0.21f * H);
    const float inset = 0.0756f * H, slotH = 0.2688f * H;
    // The slot width is clamped at zero so a very narrow plate gives no negative rectangle.
    const juce::Rectangle<float> slot (plate.getX() + inset, plate.getY() + inset,
                                       juce::jmax (0.0f, plate.getWidth() - 2.0f * inset), slotH);
    g.setColour (Colour (0xff050303));
    g.fillRoundedRectangle (slot, slotH * 0.5f);
    g.setColour (white (0.1f));
    g.drawRoundedRectangle (plate, 0.21f * H, 0.6f);

    // Lever: a tapered bar from the plate centre, tilted 22 degrees towards the state.
    const float tilt = juce::degreesToRadians (on ? 22.0f : -22.0f);
    const float length = 0.48f * H;
    const auto base = juce::Point<float> (cx, cy);
    const auto tip = polar (cx, cy, length, tilt);
    const float baseHalf = 0.1344f * H, tipHalf = 0.110208f * H;
    // (cos a, sin a) is perpendicular to the lever direction (sin a, -cos a). The four points
    // offset along it form a quad that tapers from baseHalf at the centre to tipHalf at the tip.
    const juce::Point<float> across (std::cos (tilt), std::sin (tilt)); // perpendicular to the lever
    juce::Path lever;
    lever.startNewSubPath (base - across * baseHalf);
    lever.lineTo (tip - across * tipHalf);
    lever.lineTo (tip + across * tipHalf);
    lever.lineTo (base + across * baseHalf);
    lever.closeSubPath();
    g.setColour (black (0.55f));
    // The same path, shifted 1.5 px down and right, serves as the lever's shadow.
    g.fillPath (lever, juce::AffineTransform::translation (1.5f, 1.5f));
    g.setGradientFill (juce::ColourGradient (palette::hoverOutline, base, palette::well, tip, false));
    g.fillPath (lever);
    g.setColour (white (on ? 0.18f : 0.14f));
    // A thin highlight runs along one side of the lever, at 40% of each half-width; it is a little
    // brighter when on.
    g.drawLine ({ base - across * (baseHalf * 0.4f), tip - across * (tipHalf * 0.4f) }, 0.9f);

    // Ball at the tip.
    const float ballR = 0.2314f * H * 0.5f;
    g.setColour (black (0.55f));
    // The ball's shadow is the same circle, moved 1.2 px down.
    g.fillEllipse (circle (tip.x, tip.y + 1.2f, ballR));
    fillRadialCircle (g, tip.x, tip.y, ballR, palette::knobLight, { tip.x - ballR * 0.4f, tip.y - ballR * 0.4f },
                      palette::knobDark, { tip.x + ballR, tip.y + ballR });
    // Specular spot: a radial fade centred up and left of the ball centre, over 0.6 of the ball
    // radius, clipped to the ball by filling only the ball circle.
    g.setGradientFill (juce::ColourGradient (white (0.32f), tip.x - ballR * 0.35f, tip.y - ballR * 0.35f,
                                             white (0.0f), tip.x - ballR * 0.35f + ballR * 0.6f,
                                             tip.y - ballR * 0.35f, true));
    g.fillEllipse (circle (tip.x, tip.y, ballR));

    // LED right of the plate.
    const float ledX = plate.getRight() + 0.10752f * H;
    if (on)
    {
        // Lit LED in three concentric layers: a wide faint halo, a mid ring and a bright core.
        // Hover uses the brighter accent for the halo and ring.
        const auto led = hover ? palette::brightAccent : palette::accent;
        g.setColour (led.withAlpha (0.12f));
        g.fillEllipse (circle (ledX, cy, 0.5376f * H * 0.5f));
        g.setColour (led.withAlpha (0.4f));
        g.fillEllipse (circle (ledX, cy, 0.2688f * H * 0.5f));
        g.setColour (palette::brightAccent);
        g.fillEllipse (circle (ledX, cy, 0.1344f * H * 0.5f));
    }
    else
    {
        // Unlit LED: a single dark dot with a thin shadow outline, the size of the lit core.
        const auto dot = circle (ledX, cy, 0.1344f * H * 0.5f);
        g.setColour (palette::knobDark);
        g.fillEllipse (dot);
        g.setColour (black (0.5f));
        g.drawEllipse (dot, 0.5f);
    }
}

void QoraLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w,
                                   float h, bool ticked, bool, bool isHighlighted, bool)
{
    // The box is inset 1 px on each side, clamped so a tiny area gives no negative size.
    const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    g.setColour (ticked ? palette::toggledFill : palette::plainFill);
    g.fillRect (box);
    g.setColour (ticked ? palette::deepViolet : (isHighlighted ? palette::hoverOutline : palette::outline));
    g.drawRect (box, 1.0f);
    if (! ticked)
        return;

    // The check scales with the smaller side so it stays undistorted in a non-square box. With m =
    // 12 it runs from (cx - 3.36, cy) down to (cx - 0.67, cy + 3.36), then up to (cx + 3.36, cy -
    // 3.36).
    const float m = juce::jmin (box.getWidth(), box.getHeight());
    const float cx = box.getCentreX(), cy = box.getCentreY();
    juce::Path check;
    check.startNewSubPath (cx - 0.28f * m, cy);
    check.lineTo (cx - 0.056f * m, cy + 0.28f * m);
    check.lineTo (cx + 0.28f * m, cy - 0.28f * m);
    g.setColour (palette::tick);
    g.strokePath (check, juce::PathStrokeType (1.5f));
}

//==============================================================================
QoraLookAndFeel::MenuColours QoraLookAndFeel::menuColoursFor (const juce::Component* owner)
{
    // With no owner (the plain overloads), every colour comes from the palette. With an owner,
    // each of the five PopupMenu ids it sets on itself overrides the matching palette colour.
    const auto pick = [owner] (int id, Colour fallback) {
        return owner != nullptr && owner->isColourSpecified (id) ? owner->findColour (id) : fallback;
    };
    return { pick (juce::PopupMenu::backgroundColourId, palette::menuFill), pick (juce::PopupMenu::textColourId, palette::text),
             pick (juce::PopupMenu::headerTextColourId, palette::lightViolet),
             pick (juce::PopupMenu::highlightedBackgroundColourId, palette::toggledFill),
             pick (juce::PopupMenu::highlightedTextColourId, palette::lightViolet) };
}

void QoraLookAndFeel::paintMenuBackground (juce::Graphics& g, int width, int height, const MenuColours& menu)
{
    // The 1 px outline always uses the palette outline, whatever fill the owner chose.
    g.fillAll (menu.fill);
    g.setColour (palette::outline);
    g.drawRect (0, 0, width, height, 1);
}

void QoraLookAndFeel::paintMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, const juce::String& text,
                                     const MenuColours& menu)
{
    if (isSeparator)
    {
        g.setColour (palette::outline);
        // A separator is a 1 px line inset 6 px from both ends, clamped to zero width in a narrow
        // menu.
        g.fillRect (area.getX() + 6, area.getY(), juce::jmax (0, area.getWidth() - 12), 1);
        return;
    }
    // A disabled item never lights up and its text is dimmed, so it reads as unavailable.
    const bool lit = isHighlighted && isActive;
    if (lit)
    {
        g.setColour (menu.highlightFill);
        g.fillRect (area);
    }
    if (isTicked)
    {
        // A ticked item gets a 2 px bar on its left edge instead of a check mark; the bar is faded
        // on disabled items.
        g.setColour (isActive ? palette::deepViolet : palette::deepViolet.withMultipliedAlpha (0.4f));
        g.fillRect (area.getX(), area.getY(), 2, area.getHeight());
    }
    g.setFont (uiFont (12.0f));
    // Text colour precedence: a disabled item is dimmed first, then the lit highlight text, then
    // the normal menu text.
    g.setColour (! isActive ? palette::dimText.withMultipliedAlpha (0.8f) : lit ? menu.highlightText : menu.text);
    g.drawFittedText (text, area.reduced (10, 0), juce::Justification::centredLeft, 1);
}

void QoraLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The plain overloads have no target component, so they always get the palette's menu colours.
    paintMenuBackground (g, width, height, menuColoursFor (nullptr));
}

void QoraLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                         bool, const juce::String& text, const juce::String&,
                                         const juce::Drawable*, const juce::Colour*)
{
    // The unnamed sub-menu, shortcut, icon and colour arguments are ignored; only the fields
    // paintMenuItem takes are drawn.
    paintMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, text, menuColoursFor (nullptr));
}

void QoraLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                          const juce::PopupMenu::Options& options)
{
    // Colours come from the component the menu was opened for, so setting PopupMenu colour ids on
    // that component recolours its menus. A null target falls back to the palette.
    paintMenuBackground (g, width, height, menuColoursFor (options.getTargetComponent()));
}

void QoraLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isHighlighted, const juce::PopupMenu::Item& item,
                                                    const juce::PopupMenu::Options& options)
{
    paintMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, item.text,
                   menuColoursFor (options.getTargetComponent()));
}

void QoraLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                             const juce::String& sectionName,
                                                             const juce::PopupMenu::Options& options)
{
    // Section headers use the bold popup font in the header colour, inset 12 px left and 4 px
    // right. The text sits bottom-left in the upper 80% of the row.
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (menuColoursFor (options.getTargetComponent()).header);
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

//==============================================================================
void QoraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                    int, int, int, int, juce::ComboBox& box)
{
    // Same half-pixel inset as reducedBounds, built from the width and height passed in.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                    juce::jmax (0.0f, (float) height - 1.0f));
    // A box that specifies its own colours (the kit and choke selectors) is drawn in them.
    const auto own = [&box] (int id, Colour fallback) { return box.isColourSpecified (id) ? box.findColour (id) : fallback; };
    // While pressed, the box uses the toggled fill whatever background it sets itself.
    g.setColour (isButtonDown ? palette::toggledFill : own (juce::ComboBox::backgroundColourId, palette::comboFill));
    g.fillRoundedRectangle (r, 4.0f);
    // hasKeyboardFocus (false) is true only when the box itself, not one of its children, has
    // focus.
    g.setColour (box.hasKeyboardFocus (false) ? own (juce::ComboBox::focusedOutlineColourId, palette::deepViolet)
                                              : own (juce::ComboBox::outlineColourId, palette::outline));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    const float w = (float) width, h2 = (float) height * 0.5f;
    juce::Path arrow;
    // A downward triangle 7 px wide and 6 px tall, centred 16.5 px from the right edge and
    // vertically centred. The button-area arguments are ignored.
    arrow.addTriangle (w - 20.0f, h2 - 3.0f, w - 13.0f, h2 - 3.0f, w - 16.5f, h2 + 3.0f);
    g.setColour (own (juce::ComboBox::arrowColourId, palette::deepViolet));
    g.fillPath (arrow);
}

// Font height is 42% of the box height, so a 24 px box gets about 10 px text.
juce::Font QoraLookAndFeel::getComboBoxFont (juce::ComboBox& box) { return uiFont ((float) box.getHeight() * 0.42f); }

//==============================================================================
void QoraLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is being edited its text editor shows the text, so nothing is painted
    // underneath.
    if (label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::backgroundColourId));
    g.fillRect (label.getLocalBounds());

    const auto area = label.getLocalBounds().reduced (2, 0);
    const auto just = label.getJustificationType();
    const auto colour = label.findColour (juce::Label::textColourId);
    g.setFont (label.getFont());

    // Letterpress draws a dark copy 1 px lower and a faint light copy 1 px higher, then the text
    // itself. drawText does not shrink the text to fit.
    if (styleOf (label, style::labelProperty) == style::letterpress)
    {
        const auto text = label.getText();
        g.setColour (black (0.5f));
        g.drawText (text, area.translated (0, 1), just, false);
        g.setColour (white (0.05f));
        g.drawText (text, area.translated (0, -1), just, false);
        g.setColour (colour);
        g.drawText (text, area, just, false);
        return;
    }

    g.setColour (colour);
    // The standard style keeps the text on one line, squeezing it horizontally down to the label's
    // own minimum scale.
    g.drawFittedText (label.getText(), area, just, 1, label.getMinimumHorizontalScale());
}

// Returns the label's own font, so the font set on each label is the one used.
juce::Font QoraLookAndFeel::getLabelFont (juce::Label& label) { return label.getFont(); }

//==============================================================================
void QoraLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float, float, juce::Slider::SliderStyle,
                                        juce::Slider& slider)
{
    const bool vertical = slider.isVertical();
    const bool active = slider.isMouseOverOrDragging();
    const auto glowColour = active ? palette::brightAccent : palette::accent;

    // Work in "along / across" coordinates; a vertical slider swaps the axes and runs upwards.
    const float length = (float) (vertical ? height : width);
    const float across = (float) (vertical ? width : height);
    const float start = (float) (vertical ? y + height : x);
    const float mid = (vertical ? (float) x : (float) y) + across * 0.5f;
    // Builds a rectangle from a range along the track, in either order thanks to jmin and jmax,
    // and a range across it.
    const auto rect = [vertical] (float a0, float a1, float c0, float c1) {
        const float lo = juce::jmin (a0, a1), hi = juce::jmax (a0, a1);
        return vertical ? juce::Rectangle<float> (c0, lo, c1 - c0, hi - lo)
                        : juce::Rectangle<float> (lo, c0, hi - lo, c1 - c0);
    };
    const float end = vertical ? start - length : start + length;

    // 1. Track.
    const auto track = rect (start, end, mid - 2.5f, mid + 2.5f);
    g.setColour (palette::well);
    g.fillRoundedRectangle (track, 2.5f);
    g.setColour (black (0.45f));
    // A dark 2 px strip on the top or left edge and a faint 1 px line on the opposite edge give
    // the track an inset look.
    g.fillRoundedRectangle (vertical ? track.withWidth (2.0f) : track.withHeight (2.0f), 1.0f);
    g.setColour (white (0.03f));
    g.fillRoundedRectangle (vertical ? track.withLeft (track.getRight() - 1.0f) : track.withTop (track.getBottom() - 1.0f), 0.5f);

    // 2. Value part.
    const auto value = rect (start, sliderPos, mid - 2.5f, mid + 2.5f);
    // The value bar is skipped when it is under half a pixel long or the slider is too thin to
    // show it.
    if ((vertical ? value.getHeight() : value.getWidth()) > 0.5f && across > 0.5f)
    {
        g.setColour (glowColour.withAlpha (0.3f));
        g.fillRoundedRectangle (value.expanded (1.5f), 3.5f);
        g.setColour (palette::accent);
        g.fillRoundedRectangle (value, 2.5f);
        g.setColour (white (0.2f));
        if (vertical)
            g.drawLine (mid, value.getY(), mid, value.getBottom(), 1.5f);
        else
            g.drawLine (value.getX(), mid, value.getRight(), mid, 1.5f);
    }

    // 3. Thumb.
    const auto thumb = vertical ? juce::Rectangle<float> (18.0f, 14.0f).withCentre ({ mid, sliderPos })
                                : juce::Rectangle<float> (14.0f, 18.0f).withCentre ({ sliderPos, mid });
    g.setColour (black (0.55f));
    // The thumb's shadow is the same shape, 2 px lower.
    g.fillRoundedRectangle (thumb.translated (0.0f, 2.0f), 2.5f);
    g.setGradientFill (juce::ColourGradient (palette::knobLight, thumb.getCentreX(), thumb.getY(),
                                             palette::knobDark, thumb.getCentreX(), thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, 2.5f);
    g.setColour (white (0.18f));
    // A highlight strip 1.5 px tall near the top of the thumb, at most 12 px wide.
    g.fillRect (juce::Rectangle<float> (juce::jmin (12.0f, thumb.getWidth() - 2.0f), 1.5f)
                    .withCentre ({ thumb.getCentreX(), thumb.getY() + 1.75f }));
    g.setGradientFill (juce::ColourGradient (white (0.14f), thumb.getCentreX(), thumb.getY() + thumb.getHeight() * 0.3f,
                                             white (0.0f), thumb.getCentreX(), thumb.getBottom(), true));
    g.fillRoundedRectangle (thumb, 2.5f);
    // The accent mark in the thumb centre appears only once the thumb is more than 1 px away from
    // the track start, so a slider at its start shows none.
    if (std::abs (sliderPos - start) > 1.0f)
    {
        g.setColour (palette::accent.withAlpha (0.85f));
        g.fillRect (vertical ? juce::Rectangle<float> (14.0f, 1.0f).withCentre (thumb.getCentre())
                             : juce::Rectangle<float> (1.0f, 14.0f).withCentre (thumb.getCentre()));
    }
    g.setColour (black (0.55f));
    g.drawRoundedRectangle (thumb, 2.5f, 0.7f);
}

// JUCE insets the linear track by this radius, which keeps the 14 px thumb inside the slider
// bounds.
int QoraLookAndFeel::getSliderThumbRadius (juce::Slider&) { return 7; }

juce::Font QoraLookAndFeel::getSliderPopupFont (juce::Slider&) { return uiFont (11.0f); }

//==============================================================================
void QoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float startAngle, float endAngle,
                                        juce::Slider& slider)
{
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    // The radius is 4 px less than half the smaller side. At r ≤ 0, a slider under 8 px on its
    // short side, only the value text is drawn.
    const float r = (float) juce::jmin (width, height) * 0.5f - 4.0f;
    // Interpolates the angle from the 0..1 position; for example, a start of -2.4, an end of 2.4
    // and a position of 0.5 give 0.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const bool hover = slider.isMouseOverOrDragging();

    if (r > 0.0f)
    {
        if (styleOf (slider, style::knobProperty) == style::dial)
            drawDial (g, cx, cy, r, startAngle, endAngle, angle, sliderPos, hover);
        else
            drawDefaultKnob (g, cx, cy, r, angle, hover);
    }

    // The value text: while the mouse is over the knob, in the palette's dim text; a knob that
    // sets its own value-text colour shows it whenever that colour is not transparent (so it can
    // linger after the mouse has left).
    const bool ownText = slider.isColourSpecified (juce::Slider::textBoxTextColourId);
    const auto textColour = ownText ? slider.findColour (juce::Slider::textBoxTextColourId) : palette::dimText;
    // Without its own text colour, the value appears only on hover. With one, it is shown whenever
    // that colour is not fully transparent, so setting it to transparent hides the text.
    if (ownText ? ! textColour.isTransparent() : hover)
    {
        g.setFont (uiFont (9.0f));
        g.setColour (textColour);
        // The value text is drawn over the bottom 14 px of the slider, on top of the knob.
        const auto strip = slider.getLocalBounds().removeFromBottom (14);
        g.drawText (slider.getTextFromValue (slider.getValue()), strip, juce::Justification::centred, true);
    }
}

void QoraLookAndFeel::drawDefaultKnob (juce::Graphics& g, float cx, float cy, float r, float angle, bool hover)
{
    const auto indicator = hover ? palette::brightAccent : palette::accent;

    // 1. Hover glow.
    if (hover)
        fillGlow (g, cx, cy, palette::accent.withAlpha (0.22f), r + 6.0f, r + 8.0f);

    // 2. Shadow, 3. body.
    g.setColour (black (0.55f));
    // The shadow is a circle of radius r + 1, 3 px lower than the body.
    g.fillEllipse (cx - r - 1.0f, cy - r + 3.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    fillRadialCircle (g, cx, cy, r, palette::knobLight, { cx - 0.4f * r, cy - 0.4f * r },
                      palette::knobDark, { cx + 0.5f * r, cy + 0.6f * r });

    // 4. Knurling on knobs large enough to show it.
    if (r >= 22.0f)
    {
        // 72 ridges 5 degrees apart go round the whole rim. They start from the current angle, so
        // the knurling turns with the knob.
        for (int k = 0; k < 72; ++k)
        {
            const float a = angle + juce::degreesToRadians (5.0f * (float) k);
            // sin a - cos a peaks at a = 135 degrees, lower right: f is about 1.41 there, giving
            // ridge alpha 0.077 and shadow 0.088. Over half the circle f is 0, giving 0.02 and
            // 0.3.
            const float f = juce::jmax (0.0f, std::sin (a) - std::cos (a));
            g.setColour (white (0.02f + 0.04f * f));
            g.drawLine ({ polar (cx, cy, 0.84f * r, a), polar (cx, cy, 0.92f * r, a) }, 0.7f);
            g.setColour (black (0.3f - 0.15f * f));
            // The dark companion line sits 0.3 px nearer the centre, so each ridge reads as lit on
            // one side.
            g.drawLine ({ polar (cx, cy, 0.84f * r - 0.3f, a), polar (cx, cy, 0.92f * r - 0.3f, a) }, 0.5f);
        }
    }

    // 5. Cap with its shadow, sheen and highlight spot.
    const float capR = 0.78f * r;
    g.setColour (black (0.7f));
    g.fillEllipse (circle (cx, cy + 0.5f, capR + 1.5f));
    fillRadialCircle (g, cx, cy, capR, Colour (0xff131010), { cx - 0.234f * r, cy - 0.234f * r },
                      palette::well, { cx + 0.39f * r, cy + 0.468f * r });
    // A faint vertical sheen on the cap, from its top edge fading out at its centre.
    g.setGradientFill (juce::ColourGradient (white (0.06f), cx, cy - capR, white (0.0f), cx, cy, false));
    g.fillEllipse (circle (cx, cy, capR));
    // A small bright spot up and left of centre for the cap's highlight.
    fillGlow (g, cx - 0.273f * r, cy - 0.312f * r, white (0.18f), 0.2f * r, 0.2f * r);

    // 6. Pointer and hub.
    const auto p0 = polar (cx, cy, 0.1404f * r, angle);
    const auto p1 = polar (cx, cy, 0.6084f * r, angle);
    g.setColour (black (0.75f));
    g.drawLine ({ p0, p1 }, juce::jmax (1.5f, 0.09f * r));
    g.setColour (white (0.1f));
    g.drawLine ({ p0.translated (-0.5f, -0.5f), p1.translated (-0.5f, -0.5f) }, 0.8f);
    const float hubR = 0.234f * r;
    fillRadialCircle (g, cx, cy, hubR, palette::knobLight, { cx - 0.4f * hubR, cy - 0.4f * hubR },
                      palette::knobDark, { cx + 0.5f * hubR, cy + 0.6f * hubR });
    g.setColour (white (0.08f));
    g.drawEllipse (circle (cx, cy, hubR), 0.8f);

    // 7. Indicator dot.
    const auto dot = polar (cx, cy, 0.5304f * r, angle);
    g.setColour (indicator.withAlpha (0.08f));
    g.fillEllipse (circle (dot.x, dot.y, 0.5304f * r * 0.5f));
    g.setColour (indicator.withAlpha (0.3f));
    g.fillEllipse (circle (dot.x, dot.y, 0.2652f * r * 0.5f));
    g.setColour (palette::brightAccent);
    g.fillEllipse (circle (dot.x, dot.y, 0.1326f * r * 0.5f));
}

void QoraLookAndFeel::drawDial (juce::Graphics& g, float cx, float cy, float r, float startAngle,
                                float endAngle, float angle, float position, bool hover)
{
    const auto indicator = hover ? palette::brightAccent : palette::accent;

    // 1. Hover glow.
    if (hover)
        fillGlow (g, cx, cy, palette::accent.withAlpha (0.2f), r + 10.0f, r + 12.0f);

    // 2. Scale.
    for (int i = 0; i < 36; ++i)
    {
        // i / 35 puts the first tick at startAngle and the last at endAngle. Every fifth tick is
        // major, including both ends, since 35 is a multiple of 5, which gives 8 major ticks.
        const float a = startAngle + ((float) i / 35.0f) * (endAngle - startAngle);
        const bool major = i % 5 == 0;
        g.setColour (white (major ? 0.3f : 0.16f));
        g.drawLine ({ polar (cx, cy, 1.05f * r, a), polar (cx, cy, (major ? 1.21f : 1.15f) * r, a) },
                    major ? 1.4f : 0.8f);
    }

    // 3. Value arc.
    if (position > 0.001f)
    {
        juce::Path arc;
        // addCentredArc measures angles clockwise from 12 o'clock, as polar does, so the arc ends
        // where the indicator points.
        arc.addCentredArc (cx, cy, 0.99f * r, 0.99f * r, 0.0f, startAngle, angle, true);
        g.setColour (indicator.withAlpha (0.35f));
        g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (indicator);
        g.strokePath (arc, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // 4. Shadow, 5. body with three diagonal sheen bands.
    g.setColour (black (0.55f));
    g.fillEllipse (circle (cx, cy + 4.0f, r + 1.0f));
    const float bodyR = 0.94f * r;
    fillRadialCircle (g, cx, cy, bodyR, palette::knobLight, { cx - 0.376f * r, cy - 0.376f * r },
                      palette::knobDark, { cx + 0.47f * r, cy + 0.564f * r });
    {
        // The save state undoes the clip to the body circle once the sheen has been drawn.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path body;
        body.addEllipse (circle (cx, cy, bodyR));
        g.reduceClipRegion (body);
        // The gradient runs diagonally across the body's box, from top left to bottom right. Its
        // zero-alpha stops between 0.30, 0.50 and 0.70 keep those three bands separate; the middle
        // one is the brightest.
        juce::ColourGradient sheen (white (0.0f), cx - bodyR, cy - bodyR, white (0.0f), cx + bodyR, cy + bodyR, false);
        sheen.addColour (0.22, white (0.0f));
        sheen.addColour (0.30, white (0.08f));
        sheen.addColour (0.38, white (0.0f));
        sheen.addColour (0.42, white (0.0f));
        sheen.addColour (0.50, white (0.16f));
        sheen.addColour (0.58, white (0.0f));
        sheen.addColour (0.62, white (0.0f));
        sheen.addColour (0.70, white (0.08f));
        sheen.addColour (0.78, white (0.0f));
        g.setGradientFill (sheen);
        g.fillEllipse (circle (cx, cy, bodyR));
    }

    // 6. Cap.
    const float capR = 0.62f * r;
    g.setColour (black (0.7f));
    g.fillEllipse (circle (cx, cy + 1.0f, capR + 2.0f));
    // The cap's own shading runs from the hover outline colour, up and to the left, to a
    // near-black, down and to the right.
    fillRadialCircle (g, cx, cy, capR, palette::hoverOutline, { cx - 0.1984f * r, cy - 0.248f * r },
                      Colour (0xff120808), { cx + 0.2604f * r, cy + 0.372f * r });
    g.setColour (white (0.12f));
    g.drawEllipse (circle (cx, cy, capR), 0.7f);
    fillGlow (g, cx - 0.2356f * r, cy - 0.2604f * r, white (0.2f), 0.248f * r, 0.248f * r);

    // 7. Indicator.
    const auto dot = polar (cx, cy, 0.4216f * r, angle);
    g.setColour (indicator.withAlpha (0.1f));
    g.fillEllipse (circle (dot.x, dot.y, 0.3472f * r));
    g.setColour (indicator.withAlpha (0.35f));
    g.fillEllipse (circle (dot.x, dot.y, 0.1736f * r));
    g.setColour (palette::brightAccent);
    g.fillEllipse (circle (dot.x, dot.y, 0.0868f * r));
}
} // namespace qora
