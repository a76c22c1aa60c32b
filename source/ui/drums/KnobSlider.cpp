/*
 * A rotary slider that can be reset to a stored default from a right-click menu, and whose value
 * text colour is grey only while the mouse is over it. Entering makes the colour visible at once.
 * Leaving starts a 150 ms timer, and the timer callback checks hover again before making the
 * colour transparent, so a quick re-entry keeps the text visible.
 */
#include "KnobSlider.h"

namespace qora
{
KnobSlider::KnobSlider (double defaultValueToUse)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox), defaultValue (defaultValueToUse)
{
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFF7C30E6));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xFF2A2A2A));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xFFE0E0E0));
    // The text colour starts transparent, so the value text is invisible until the first
    // mouseEnter.
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::transparentBlack);
}

juce::PopupMenu KnobSlider::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Reset to default");
    return menu;
}

void KnobSlider::handleMenuResult (int result)
{
    // Id 1 is the only item buildMenu adds; a dismissed menu (0) does nothing. The synchronous
    // notification lets listeners see the reset before setValue returns.
    if (result == 1)
        setValue (defaultValue, juce::sendNotificationSync);
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Popup clicks return without calling juce::Slider::mouseDown, so a right click never starts a
    // drag or moves the value.
    if (e.mods.isPopupMenu())
    {
        // A component that is not on screen has nowhere to open its menu.
        if (isShowing())
            buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                   [safe = juce::Component::SafePointer<KnobSlider> (this)] (int result) {
                                       // The SafePointer becomes null if the knob is deleted while
                                       // the asynchronous menu is open; the result is then
                                       // dropped.
                                       if (safe != nullptr)
                                           safe->handleMenuResult (result);
                                   });
        return;
    }
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseEnter (const juce::MouseEvent& e)
{
    // Cancels a hide still pending from an earlier mouseExit.
    stopTimer();
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xFF888888));
    repaint();
    juce::Slider::mouseEnter (e);
}

void KnobSlider::mouseExit (const juce::MouseEvent& e)
{
    startTimer (150);
    juce::Slider::mouseExit (e);
}

void KnobSlider::timerCallback()
{
    stopTimer();
    // isMouseOver (true) also counts child components; if the mouse is back over the knob, the
    // text stays visible.
    if (! isMouseOver (true))
    {
        setColour (juce::Slider::textBoxTextColourId, juce::Colours::transparentBlack);
        repaint();
    }
}
} // namespace qora
