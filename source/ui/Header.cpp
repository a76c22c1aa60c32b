/*
 * Draws the top bar and handles its buttons and logo. The constructor sets up DRUMS and SLICER as
 * a radio pair and forwards clicks through the callbacks. `resized` places the buttons. `paint`
 * draws the background, the glow, the rules, the logo and the name, and also records `logoBounds`,
 * which `mouseDown` and `mouseMove` then use for logo clicks and the hand cursor.
 */
#include "Header.h"

#include "EmbeddedImages.h"
#include "QoraFonts.h"
#include "QoraPalette.h"

namespace qora
{
namespace
{
    // The radio group id shared by DRUMS and SLICER, so that turning one on turns the other off.
    constexpr int routeGroup = 1;
} // namespace

Header::Header() : logo (logoImage())
{
    saveButton.setTooltip ("Save the current kit as a folder (kit.json + samples)");
    drumsButton.setTooltip ("Route QWERTY keys to the drum pads (Tab to toggle)");
    slicerButton.setTooltip ("Route QWERTY keys to the slicer slices (Tab to toggle)");

    for (auto* b : { &drumsButton, &slicerButton })
    {
        // Neither route button takes keyboard focus, whether by click or otherwise.
        b->setClickingTogglesState (true);
        b->setRadioGroupId (routeGroup);
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
    }
    saveButton.setWantsKeyboardFocus (false);
    saveButton.setMouseClickGrabsKeyboardFocus (false);
    drumsButton.setToggleState (true, juce::dontSendNotification);

    drumsButton.onClick = [this] {
        // Checking the toggle state means only the button that ends up on reports a route.
        if (drumsButton.getToggleState() && onRouteChanged)
            onRouteChanged (0);
    };
    slicerButton.onClick = [this] {
        if (slicerButton.getToggleState() && onRouteChanged)
            onRouteChanged (1);
    };
    saveButton.onClick = [this] {
        if (onSave)
            onSave();
    };

    addAndMakeVisible (saveButton);
    addAndMakeVisible (drumsButton);
    addAndMakeVisible (slicerButton);
}

void Header::setRoute (int route)
{
    // Routes other than 0 and 1 leave the buttons as they are.
    if (route == 0)
        drumsButton.setToggleState (true, juce::dontSendNotification);
    else if (route == 1)
        slicerButton.setToggleState (true, juce::dontSendNotification);
}

void Header::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const int cx = x + w / 2, cy = y + h / 2;
    // SAVE sits 8 pixels from the right edge. The route buttons are 68 wide on either side of the
    // centre with a 4-pixel gap, from cx-70 to cx-2 and from cx+2 to cx+70.
    saveButton.setBounds (x + w - 70, cy - 13, 62, 26);
    drumsButton.setBounds (cx - 70, cy - 14, 68, 28);
    slicerButton.setBounds (cx + 2, cy - 14, 68, 28);
}

void Header::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // 1. Background.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0f0808), 0.0f, 0.0f,
                                             juce::Colour (0xff0c0808), w, 0.0f, false));
    g.fillRect (getLocalBounds());

    // 2. and 3. Glow behind the logo, squashed to 0.46 h vertically.
    const bool hasLogo = logo.isValid();
    const float glowAspect = hasLogo ? (float) logo.getWidth() / (float) logo.getHeight() : 2.29f;
    // For h = 56 with the fallback aspect, this gives (56 - 8) * 2.29, about 110 pixels.
    const float glowL = (h - 8.0f) * glowAspect;
    if (glowL > 0.0f)
    {
        const float gx = glowL * 0.5f + 14.0f, gy = h * 0.5f, radius = 0.88f * glowL;
        juce::Graphics::ScopedSaveState saved (g);
        // Scaling vertically by h * 0.5227 / glowL turns the radius 0.88 * glowL into 0.46 h,
        // since 0.88 * 0.5227 = 0.46.
        g.addTransform (juce::AffineTransform::scale (1.0f, h * 0.52272725f / glowL, gx, gy));
        g.setGradientFill (juce::ColourGradient (palette::accent.withAlpha (0.42f), gx, gy,
                                                 palette::accent.withAlpha (0.0f), gx + radius, gy, true));
        g.fillEllipse (gx - radius, gy - radius, 2.0f * radius, 2.0f * radius);
    }

    // 4. Bottom rule and the line above it.
    juce::ColourGradient rule (palette::accent.withAlpha (0.0f), 0.0f, 0.0f, palette::accent.withAlpha (0.0f), w, 0.0f, false);
    // The rule fades from transparent at both ends to 0.4 alpha in the middle.
    rule.addColour (0.5, palette::accent.withAlpha (0.4f));
    g.setGradientFill (rule);
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);
    g.setColour (palette::outline);
    g.drawHorizontalLine (getHeight() - 2, 0.0f, w);

    // 5. Logo, its faint copy, the divider and the product name.
    const float x = 0.0f, y = 0.0f;
    const float logoH = h - 11.0f;
    const float aspect = hasLogo ? glowAspect : 2.2922635f;
    const float logoW = logoH * aspect;
    // The clickable area starts 4 pixels above and left of the drawn logo and is 8 pixels larger
    // overall, so it extends 4 pixels beyond the logo on every side.
    logoBounds = { (int) x + 10, (int) y + 3, (int) logoW + 8, (int) logoH + 8 };
    if (hasLogo && logoH > 0.0f)
    {
        g.setOpacity (0.22f);
        // The faint copy is one pixel up and left of the logo and 2 pixels larger, which gives it
        // a soft edge.
        g.drawImage (logo, { x + 13.0f, y + 6.0f, logoW + 2.0f, h - 9.0f }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
        g.drawImage (logo, { x + 14.0f, y + 7.0f, logoW, logoH }, juce::RectanglePlacement::stretchToFit);
    }
    g.setColour (palette::outline);
    // The divider lies 14 pixels to the right of the logo's right edge, which is at 14 + logoW.
    g.drawVerticalLine ((int) (x + 28.0f + logoW), y + 10.0f, y + h - 10.0f);
    g.setFont (displayFont (17.0f));
    g.setColour (juce::Colour (0xffaaaaaa));
    g.drawText ("MORVA", juce::Rectangle<float> (x + 42.0f + logoW, y, 100.0f, h), juce::Justification::centredLeft, false);
}

void Header::mouseDown (const juce::MouseEvent& e)
{
    if (logoBounds.contains (e.getPosition()) && onLogoClicked)
        onLogoClicked();
}

void Header::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (logoBounds.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                          : juce::MouseCursor::NormalCursor);
}
} // namespace qora
