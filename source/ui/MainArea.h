#pragma once

#include "drums/DrumsPanel.h"
#include "slicer/SlicerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    Holds the drums panel (left, 500 pixels) and the slicer panel (the rest), both always
    visible, and the editor's copy of the note route. Message thread only.
*/
class MainArea : public juce::Component
{
public:
    MainArea();

    DrumsPanel drumsPanel;
    SlicerPanel slicerPanel;
    /** Where computer-keyboard notes go: 0 = DRUMS, 1 = SLICER. */
    int keyboardRoute = 0;

    static constexpr int drumsWidth = 500;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainArea)
};
} // namespace qora
