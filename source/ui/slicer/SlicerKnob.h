#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/** A rotary dial of the slice inspector; right-click offers "Reset to default". Message thread only. */
class SlicerKnob : public juce::Slider
{
public:
    SlicerKnob (double minimum, double maximum, double defaultValue);

    double getDefaultValue() const noexcept { return defaultValue; }
    /** The right-click menu's action: back to the default, with notification. */
    void resetToDefault() { setValue (defaultValue, juce::sendNotificationSync); }
    static juce::PopupMenu buildMenu();

    void mouseDown (const juce::MouseEvent&) override;

private:
    double defaultValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerKnob)
};
} // namespace qora
