#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qora
{
/**
    The 56-pixel bar across the top of the editor: logo and product name, the DRUMS / SLICER
    note-route switch and SAVE. It reports user actions through the three callbacks, which the
    editor assigns. Message thread only.
*/
class Header : public juce::Component
{
public:
    Header();

    std::function<void()> onSave;
    std::function<void()> onLogoClicked;
    /** 0 when DRUMS is selected, 1 when SLICER is selected. */
    std::function<void (int)> onRouteChanged;

    /** Shows the route on DRUMS / SLICER without sending click notifications. */
    void setRoute (int route);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getDrumsButton() { return drumsButton; }
    juce::TextButton& getSlicerButton() { return slicerButton; }
    /** The clickable logo area; empty until the first paint. */
    juce::Rectangle<int> getLogoBounds() const { return logoBounds; }
    const juce::Image& getLogo() const { return logo; }

private:
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton drumsButton { "DRUMS" };
    juce::TextButton slicerButton { "SLICER" };
    juce::Image logo;
    juce::Rectangle<int> logoBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
} // namespace qora
