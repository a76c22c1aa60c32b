/*
 * Draws the about page and fades it and its four child buttons together. show and hide only set a
 * direction and start a 60 Hz timer. Each tick moves alpha by 1/12, then repaints, re-lays out and
 * re-fades the buttons. When a fade-out reaches zero, the overlay hides itself and calls onClose.
 * paint measures the page and the clickable close area that mouseDown and mouseMove test, so those
 * rectangles come from the latest paint.
 */
#include "InfoOverlay.h"

#include "EmbeddedImages.h"
#include "QoraFonts.h"

namespace qora
{
namespace
{
    // Twelve ticks at 60 Hz: a full fade takes about 0.2 s.
    constexpr float fadeStep = 1.0f / 12.0f;
    const juce::Colour accent (0xff7c30e6);
} // namespace

InfoOverlay::InfoOverlay() : background (aboutBackgroundImage())
{
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setVisible (false);

    updateButton.setTooltip ("Check for a newer MORVA release");
    // The buttons never take focus, so it stays on the overlay and keyPressed still sees Escape.
    for (auto* b : { &closeButton, &pluginTourButton, &aboutTourButton, &updateButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    closeButton.onClick = [this] { hide(); };
    // The plugin tour closes the page first, while the about tour leaves it open to run on top of
    // it.
    pluginTourButton.onClick = [this] {
        if (onPluginTour)
        {
            hide();
            onPluginTour();
        }
    };
    aboutTourButton.onClick = [this] {
        if (onAboutTour)
            onAboutTour();
    };
    updateButton.onClick = [this] {
        if (onUpdate)
            onUpdate();
    };
}

void InfoOverlay::show()
{
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    fadingIn = true;
    fadingOut = false;
    fadeButtons();
    // Calling show during a fade-out only flips the direction; the running timer carries on from
    // the current alpha.
    if (! isTimerRunning())
        startTimerHz (60);
}

void InfoOverlay::hide()
{
    fadingOut = true;
    fadingIn = false;
    if (! isTimerRunning())
        startTimerHz (60);
}

void InfoOverlay::timerCallback()
{
    if (fadingIn)
    {
        alpha = juce::jmin (1.0f, alpha + fadeStep);
        if (alpha >= 1.0f - 1.0e-4f) // twelve steps of 1/12 in float land may fall a hair short of 1
        {
            alpha = 1.0f;
            fadingIn = false;
            stopTimer();
        }
    }
    else if (fadingOut)
    {
        alpha = juce::jmax (0.0f, alpha - fadeStep);
        if (alpha <= 1.0e-4f)
        {
            alpha = 0.0f;
            fadingOut = false;
            stopTimer();
            setVisible (false);
            if (onClose)
                onClose();
        }
    }
    else
    {
        // A tick with no fade in progress just stops the timer.
        stopTimer();
    }

    repaint();
    layoutButtons();
    fadeButtons();
}

void InfoOverlay::fadeButtons()
{
    // The buttons are children: they fade with the page, not pop in and out at full strength.
    for (auto* b : { &closeButton, &pluginTourButton, &aboutTourButton, &updateButton })
        b->setAlpha (alpha);
}

juce::String InfoOverlay::sampleRateText (double rate)
{
    // Written as a negation so NaN also counts as unknown; 44100 gives "44.1 KHZ".
    if (! (rate > 0.0))
        return "UNKNOWN";
    return juce::String (rate / 1000.0, 1) + " KHZ";
}

juce::String InfoOverlay::versionText()
{
    return juce::String (MORVA_VERSION_STRING) + "   " + juce::String (MORVA_BUILD_TYPE) + " BUILD";
}

juce::String InfoOverlay::formatText() { return MORVA_FORMATS; }

juce::String InfoOverlay::platformText()
{
    auto name = juce::SystemStats::getOperatingSystemName().toUpperCase();
    if (name.isEmpty())
        name = "UNKNOWN";
    return name + (juce::SystemStats::isOperatingSystem64Bit() ? " (64-BIT)" : " (32-BIT)");
}

std::vector<InfoOverlay::Row> InfoOverlay::rows() const
{
    return {
        { "VERSION", versionText() },
        { "FORMAT", formatText() },
        { "PLATFORM", platformText() },
        { "SAMPLE RATE", sampleRateText (sampleRate) },
        { "DRUM PADS", "16 (QWERTY / MIDI 36-51)" },
        { "SLICER", "WSOLA STRETCH / BPM SYNC / MIDI 60-75" },
    };
}

void InfoOverlay::paint (juce::Graphics& g)
{
    // When fully faded out, nothing is drawn, not even the fallback fill.
    if (alpha <= 0.0f)
        return;

    // Without the picture, only a black wash at the current alpha is drawn; no text and no close
    // area are set.
    if (! background.isValid())
    {
        g.fillAll (juce::Colours::black.withAlpha (alpha));
        return;
    }

    pageBounds = getLocalBounds();
    const float x = (float) pageBounds.getX(), y = (float) pageBounds.getY();
    const float w = (float) pageBounds.getWidth(), h = (float) pageBounds.getHeight();

    g.setOpacity (alpha);
    g.drawImage (background, pageBounds.toFloat(), juce::RectanglePlacement::stretchToFit);
    g.setOpacity (1.0f);

    const int closeWidth = (int) (0.6f * w);
    // For a 1220 x 620 page: closeWidth 732, area (244, 12, 732, 186), a wide strip across the top
    // of the picture.
    closeArea = { (int) (x + 0.5f * w) - closeWidth / 2, (int) y + (int) (0.02f * h), closeWidth, (int) (0.3f * h) };

    const int left = (int) (x + 0.1f * w);
    // The text column spans the middle 80% of the width, starting at 10%.
    const int width = (int) (0.9f * w - 0.1f * w);
    int top = (int) (0.42f * h + y);

    g.setFont (displayFont (32.0f));
    g.setColour (juce::Colour (0xffe0e0e0).withMultipliedAlpha (alpha));
    g.drawText ("MORVA", left, top, width, 38, juce::Justification::centred, false);
    top += 44;

    g.setFont (uiFont (9.0f));
    g.setColour (accent.withAlpha (0.85f * alpha));
    g.drawText ("CINEMATIC DRUM SAMPLER AND SLICER", left, top, width, 14, juce::Justification::centred, false);
    top += 22;

    // The line is transparent at both ends and rises to half strength in the middle.
    juce::ColourGradient rule (accent.withAlpha (0.0f), (float) left, 0.0f,
                               accent.withAlpha (0.0f), (float) (left + width), 0.0f, false);
    rule.addColour (0.5, accent.withAlpha (0.5f * alpha));
    g.setGradientFill (rule);
    g.fillRect (left, top, width, 1);
    top += 16;

    for (const auto& row : rows())
    {
        g.setFont (uiFont (8.5f));
        g.setColour (juce::Colour (0xff666666).withMultipliedAlpha (alpha));
        g.drawText (row.label, left, top, 140, 18, juce::Justification::centredLeft, false);
        g.setFont (displayFont (14.0f));
        g.setColour (juce::Colour (0xffcccccc).withMultipliedAlpha (alpha));
        // Values sit 150 px in, past the 140 px label column, and are shortened with an ellipsis
        // if too long.
        g.drawText (row.value, left + 150, top, width - 150, 18, juce::Justification::centredLeft, true);
        top += 22;
    }
}

void InfoOverlay::resized()
{
    // The page fills the overlay; until the first paint has measured it, take the bounds now so
    // that the buttons are placed as soon as the page is sized.
    pageBounds = getLocalBounds();
    layoutButtons();
}

void InfoOverlay::layoutButtons()
{
    // Nothing can be placed until the page has a size.
    if (pageBounds.isEmpty())
        return;
    const auto p = pageBounds;
    closeButton.setBounds (p.getX() + p.getWidth() - 78, p.getY() + 16, 62, 24);
    juce::TextButton* actions[] = { &pluginTourButton, &aboutTourButton, &updateButton };
    // Offsets -187, -59 and 69 with a width of 118 leave 10 px gaps, and the row spans exactly
    // -187..187 around the centre.
    for (int k = 0; k < 3; ++k)
        actions[k]->setBounds (p.getX() + p.getWidth() / 2 + 128 * k - 187, p.getY() + p.getHeight() - 56, 118, 28);
}

bool InfoOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }
    return false;
}

void InfoOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A click on the close area or outside the page closes it; clicks elsewhere on the page do
    // nothing.
    if (closeArea.contains (p) || ! pageBounds.contains (p))
        hide();
}

void InfoOverlay::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (closeArea.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                         : juce::MouseCursor::NormalCursor);
}
} // namespace qora
