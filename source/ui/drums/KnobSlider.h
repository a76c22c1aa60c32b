#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    A rotary knob (vertical drag, no text box) with a default value; a right click offers
    "Reset to default", which sets the default with notification. Message thread only.
*/
class KnobSlider : public juce::Slider, private juce::Timer
{
public:
    explicit KnobSlider (double defaultValue = 0.0);

    double defaultValue = 0.0;

    /** Builds the right-click menu (one item, id 1, "Reset to default"). */
    juce::PopupMenu buildMenu() const;
    /** Applies the result of the right-click menu. */
    void handleMenuResult (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** The end of the value text's linger, 150 ms after the mouse left (public so that it can be
        run without waiting for the timer). */
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
} // namespace qora
