#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qora
{
/**
    The about page: a full-size picture with the product name, a short table of facts about
    this build and four buttons (CLOSE, PLUGIN TOUR, ABOUT TOUR, UPDATE). It fades in and out
    over twelve 60 Hz ticks. Message thread only.
*/
class InfoOverlay : public juce::Component,
                    private juce::Timer
{
public:
    InfoOverlay();

    /** Called when a fade-out has finished. */
    std::function<void()> onClose;
    std::function<void()> onPluginTour;
    std::function<void()> onAboutTour;
    std::function<void()> onUpdate;

    /** The host sample rate shown on the page; written by the editor's poll (0 = not prepared). */
    double sampleRate = 48000.0;

    void show();
    void hide();

    struct Row
    {
        juce::String label, value;
    };
    /** The table the page shows, in order. */
    std::vector<Row> rows() const;
    /** "48.0 KHZ", or "UNKNOWN" when the rate is 0 or less. */
    static juce::String sampleRateText (double rate);
    /** "1.0.5   RELEASE BUILD", "VST3 / LV2 / STANDALONE", "LINUX": what this build really is. */
    static juce::String versionText();
    static juce::String formatText();
    static juce::String platformText();

    float getAlpha() const { return alpha; }
    bool isFadingIn() const { return fadingIn; }
    bool isFadingOut() const { return fadingOut; }
    juce::Rectangle<int> getCloseArea() const { return closeArea; }

    juce::TextButton closeButton { "CLOSE" }, pluginTourButton { "PLUGIN TOUR" }, aboutTourButton { "ABOUT TOUR" },
        updateButton { "UPDATE" };

    /** One fade step (the 60 Hz timer calls it; public so tests can step the fade). */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    void layoutButtons();
    void fadeButtons();

    juce::Image background;
    float alpha = 0.0f;
    bool fadingIn = false, fadingOut = false;
    juce::Rectangle<int> pageBounds, closeArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoOverlay)
};
} // namespace qora
