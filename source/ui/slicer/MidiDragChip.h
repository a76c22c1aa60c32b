#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qora
{
/**
    The "MIDI OUT" chip next to the sequencer: dragging it more than 5 pixels asks the file
    provider for a freshly written pattern file and hands that file to the system's drag and drop.
    Message thread only.
*/
class MidiDragChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    MidiDragChip();

    /** Writes the pattern and returns the file (an empty/non-existent file means no drag). */
    std::function<juce::File()> fileProvider;
    /** Starts the external drag; replaceable so tests can observe it without an OS drag loop. */
    std::function<void (const juce::File&)> startExternalDrag;

    bool isHovered() const noexcept { return hover; }

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    /** A press only arms the next drag gesture. */
    void mouseDown (const juce::MouseEvent&) override { dragStarted = false; }
    void mouseDrag (const juce::MouseEvent&) override;

private:
    bool hover = false;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDragChip)
};
} // namespace qora
