/*
 * A rotary slider with a 0.001 step that starts at its default value. A popup-menu click skips
 * dragging and opens a one-item menu asynchronously; picking that item puts the knob back to its
 * default.
 */
#include "SlicerKnob.h"

namespace qora
{
SlicerKnob::SlicerKnob (double minimum, double maximum, double def)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox), defaultValue (def)
{
    setRange (minimum, maximum, 0.001);
    // No notification here, so building the knob does not report a value change to listeners.
    setValue (def, juce::dontSendNotification);
    setColour (rotarySliderFillColourId, juce::Colour (0xff7c30e6));
    setColour (rotarySliderOutlineColourId, juce::Colour (0xff2a2a2a));
    setColour (thumbColourId, juce::Colour (0xffe0e0e0));
    getProperties().set ("qora_knob_style", "dial");
}

juce::PopupMenu SlicerKnob::buildMenu()
{
    juce::PopupMenu m;
    m.addItem (1, "Reset to default");
    return m;
}

void SlicerKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
    {
        juce::Slider::mouseDown (e);
        return;
    }
    // The menu's callback runs after mouseDown has returned. If the knob is deleted while the menu
    // is open, the SafePointer reads null and the choice is ignored.
    juce::Component::SafePointer<SlicerKnob> safe (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options(), [safe] (int r) {
        if (safe != nullptr && r == 1)
            safe->resetToDefault();
    });
}
} // namespace qora
