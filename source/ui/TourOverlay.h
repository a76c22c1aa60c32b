#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    The guided-tour layer. For now an empty, hidden layer that keeps its place above the editor;
    the steps, the card and its buttons arrive with the overlay work. Message thread only.
*/
class TourOverlay : public juce::Component
{
public:
    TourOverlay();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TourOverlay)
};
} // namespace qora
