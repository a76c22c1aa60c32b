/*
 * Runs a guided tour as a top-level layer over the editor. start loads the steps, then
 * showCurrentStep runs a step's onShow, updates the buttons and counter, and places the card
 * through placeCard. placeCard reads the step's target, which is asked for again on every paint so
 * the highlight follows layout changes. next, previous, the keys and clicks outside the card all
 * move through the same index. finish hides everything and hands control back through the stored
 * callback.
 */
#include "TourOverlay.h"

#include "QoraFonts.h"

namespace qora
{
namespace
{
    // Overlay colours kept local to this file rather than taken from the palette.
    const juce::Colour dim (0xcc050008);
    const juce::Colour glow (0xffbe90ff);
    const juce::Colour accent (0xff7c30e6);
    // The card's fixed height; placeCard and paint's text layout both depend on it.
    constexpr int cardHeight = 132;
} // namespace

TourOverlay::TourOverlay()
{
    // The overlay takes clicks itself, so a click on the dimmed area reaches mouseDown instead of
    // the components beneath. It stays hidden until start runs a non-empty tour.
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setVisible (false);

    counter.setJustificationType (juce::Justification::centredLeft);
    counter.setColour (juce::Label::textColourId, juce::Colour (0xff7c5bb8));
    counter.setFont (uiFont (8.0f));
    counter.setInterceptsMouseClicks (false, false);
    // Added hidden; showCurrentStep makes it visible.
    addChildComponent (counter);

    for (auto* b : { &previousButton, &nextButton, &closeButton })
    {
        // The buttons never take keyboard focus, so focus stays on the overlay and keyPressed
        // keeps receiving the tour keys.
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }
    previousButton.onClick = [this] { previous(); };
    nextButton.onClick = [this] { next(); };
    closeButton.onClick = [this] { finish(); };
}

void TourOverlay::start (std::vector<TourStep> newSteps, std::function<void()> finished)
{
    steps = std::move (newSteps);
    onFinished = std::move (finished);
    index = 0;
    // An empty step list ends at once: the overlay stays hidden and the finish callback still
    // runs.
    active = ! steps.empty();

    if (! active)
    {
        setVisible (false);
        // The callback is cleared before it is called, so it runs only once.
        if (auto f = std::exchange (onFinished, nullptr))
            f();
        return;
    }

    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    showCurrentStep();
}

const TourStep* TourOverlay::getCurrentStep() const
{
    // Gives null when inactive or when index is out of range, so callers never index an empty
    // list.
    return active && index >= 0 && index < (int) steps.size() ? &steps[(size_t) index] : nullptr;
}

juce::Rectangle<int> TourOverlay::currentTarget() const
{
    if (const auto* step = getCurrentStep(); step != nullptr && step->target)
        return step->target();
    return {};
}

void TourOverlay::showCurrentStep()
{
    if (! active)
        return;

    // onShow runs first so route or view switches are applied before the target is measured.
    if (const auto& onShow = steps[(size_t) index].onShow)
        onShow();

    // What onShow changed (a panel switched, a route changed) is laid out by the time this
    // runs, so the highlight and the card follow it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TourOverlay> (this)] {
        if (safe != nullptr && safe->active)
            safe->placeAndLayout();
    });

    const bool more = index + 1 < (int) steps.size();
    previousButton.setVisible (index > 0);
    nextButton.setButtonText (more ? "VOLGENDE" : "KLAAR");
    nextButton.setVisible (true);
    // On the last step only the next button remains; it reads KLAAR and calls finish.
    closeButton.setVisible (more);
    counter.setText (juce::String (index + 1) + " / " + juce::String ((int) steps.size()), juce::dontSendNotification);
    counter.setVisible (true);

    // Lays out at once with the current geometry; the asynchronous call above repeats this after
    // onShow's changes are laid out.
    placeAndLayout();
}

void TourOverlay::placeAndLayout()
{
    cardBounds = placeCard (getLocalBounds(), currentTarget());
    resized();
    repaint();
}

void TourOverlay::next()
{
    if (! active)
        return;
    // On the last step, advancing ends the tour.
    if (index + 1 >= (int) steps.size())
    {
        finish();
        return;
    }
    ++index;
    showCurrentStep();
}

void TourOverlay::previous()
{
    if (active && index > 0)
    {
        --index;
        showCurrentStep();
    }
}

void TourOverlay::finish()
{
    // The callback is taken out before anything else, so a new tour started from inside it keeps
    // its own callback.
    auto finished = std::exchange (onFinished, nullptr);
    active = false;
    setVisible (false);
    for (juce::Component* c : { (juce::Component*) &previousButton, (juce::Component*) &nextButton,
                                (juce::Component*) &closeButton, (juce::Component*) &counter })
        c->setVisible (false);
    if (finished)
        finished();
}

juce::Rectangle<int> TourOverlay::placeCard (juce::Rectangle<int> bounds, juce::Rectangle<int> t)
{
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Card width is the overlay width minus 36, capped at 360 and never negative; for example, w =
    // 300 gives 264.
    const int width = juce::jmax (0, juce::jmin (w - 36, 360));

    // With no target the card is centred in the overlay.
    if (t.isEmpty())
        return { x + w / 2 - width / 2, y + h / 2 - cardHeight / 2, width, cardHeight };

    const int cx = t.getX() + t.getWidth() / 2 - width / 2;
    // The card is centred under the target and then clamped to 18 px margins. For example, a
    // target centred at x = 500 gives cx = 320 in a 1000-wide overlay, and cardX stays 320.
    const int cardX = cx <= 17 ? 18 : juce::jmin (cx, x + w - width - 18);

    int cardY;
    // The card goes below the target if it fits, else above, else centred vertically. For example,
    // with y = 0, h = 600 and a target bottom of 400, 546 < 582, so cardY = 414.
    if (t.getBottom() + cardHeight + 14 < y + h - 18)
        cardY = t.getBottom() + 14;
    else if (y + 18 < t.getY() - cardHeight - 14)
        cardY = t.getY() - cardHeight - 14;
    else
        cardY = y + h / 2 - cardHeight / 2;

    return { cardX, cardY, width, cardHeight };
}

void TourOverlay::resized()
{
    // Until a card has been placed, the buttons keep their old bounds.
    if (cardBounds.isEmpty())
        return;
    // The bottom 28 px of the padded card is the control row: the counter on the left, then next,
    // previous and close from the right with 8 px gaps.
    auto inner = cardBounds.reduced (14, 12);
    auto row = inner.removeFromBottom (28);
    counter.setBounds (row.removeFromLeft (60));
    nextButton.setBounds (row.removeFromRight (78));
    row.removeFromRight (8);
    previousButton.setBounds (row.removeFromRight (70));
    row.removeFromRight (8);
    closeButton.setBounds (row.removeFromRight (70));
}

void TourOverlay::paint (juce::Graphics& g)
{
    if (! active)
        return;

    const auto target = currentTarget();
    if (target.isEmpty())
    {
        g.fillAll (dim);
    }
    else
    {
        // The even-odd fill rule turns the rounded rectangle into a hole, so the target stays
        // undimmed.
        juce::Path shade;
        shade.addRectangle (getLocalBounds().toFloat());
        shade.addRoundedRectangle (target.expanded (8).toFloat(), 8.0f);
        shade.setUsingNonZeroWinding (false);
        g.setColour (dim);
        g.fillPath (shade);

        // Five rings spread 10 to 18 px out from the target; the outermost ring is the most
        // opaque, at alpha 0.4.
        for (int n = 5; n >= 1; --n)
        {
            g.setColour (glow.withAlpha ((float) n * 0.08f));
            g.drawRoundedRectangle (target.expanded (2 * n + 8).toFloat(), (float) (n + 8), 1.0f);
        }
        g.setColour (glow.withAlpha (0.95f));
        g.drawRoundedRectangle (target.expanded (8).toFloat(), 8.0f, 1.5f);
    }

    if (cardBounds.isEmpty())
        return;

    const auto card = cardBounds.toFloat();
    // A soft shadow is built from six expanded fills before the card body is painted.
    for (int n = 6; n >= 1; --n)
    {
        g.setColour (juce::Colours::black.withAlpha ((float) n * 0.06f));
        g.fillRoundedRectangle (card.expanded ((float) n), 7.0f);
    }
    g.setColour (juce::Colour (0xf010091e));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (accent.withAlpha (0.9f));
    g.drawRoundedRectangle (card.reduced (0.5f), 6.0f, 1.0f);
    // A 2 px strip along the card's top edge fades out from left to right.
    g.setGradientFill (juce::ColourGradient (accent, card.getX() + 1.0f, 0.0f,
                                             accent.withAlpha (0.0f), card.getRight() - 1.0f, 0.0f, false));
    g.fillRect (card.getX() + 1.0f, card.getY() + 1.0f, card.getWidth() - 2.0f, 2.0f);

    const auto& step = steps[(size_t) index];
    const int cardX = cardBounds.getX(), cardY = cardBounds.getY();
    const int cardW = cardBounds.getWidth(), cardH = cardBounds.getHeight();

    // With the 132 px card, the title gets 20 px, the remaining space is 88 px and the gap is 6
    // px. The body then gets 50 px, leaving 32 px for the control row.
    const int titleHeight = juce::jmax (0, juce::jmin (cardH - 24, 20));
    g.setFont (uiFont (13.0f));
    g.setColour (juce::Colour (0xffe6d4ff));
    g.drawText (step.title, cardX + 14, cardY + 12, cardW - 28, titleHeight, juce::Justification::centredLeft, false);

    const int remaining = juce::jmax (0, cardH - 24 - titleHeight);
    const int gap = juce::jmax (0, juce::jmin (remaining, 6));
    const int bodyHeight = juce::jmax (0, remaining - gap - 32);
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 11.5f, juce::Font::plain));
    g.setColour (juce::Colour (0xffc0a6e8));
    // The body text shrinks or wraps to fit, using at most six lines.
    g.drawFittedText (step.text, cardX + 14, cardY + 12 + titleHeight + gap, cardW - 28, bodyHeight,
                      juce::Justification::topLeft, 6);
}

bool TourOverlay::keyPressed (const juce::KeyPress& key)
{
    // Returning false for any other key lets it pass on to other key listeners.
    if (key == juce::KeyPress::escapeKey)
        finish();
    else if (key == juce::KeyPress::leftKey)
        previous();
    else if (key == juce::KeyPress::rightKey || key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
        next();
    else
        return false;
    return true;
}

void TourOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside the card do not advance; only its buttons act there.
    if (! cardBounds.contains (e.getPosition()))
        next();
}
} // namespace qora
