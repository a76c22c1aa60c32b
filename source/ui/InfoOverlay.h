#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qora
{
/**
    The about page layer. For now it holds its callbacks, the sample rate the editor's poll
    writes into it and its show / hide operations; the page itself (picture, table, buttons,
    fades) arrives with the overlay work. Message thread only.
*/
class InfoOverlay : public juce::Component
{
public:
    InfoOverlay();

    std::function<void()> onClose;
    std::function<void()> onPluginTour;
    std::function<void()> onAboutTour;
    std::function<void()> onUpdate;

    /** The host sample rate shown on the page; written by the editor's poll. */
    double sampleRate = 48000.0;

    void show();
    void hide();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoOverlay)
};
} // namespace qora
