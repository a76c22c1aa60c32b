#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qora
{
/**
    One pad per slice with the slice's level and drum-class chip. A press auditions the slice; a
    drag of more than 7 pixels hands "qora-slice:" + index to the enclosing drag-and-drop
    container (the drum pads accept it). Without a sample it shows eight decorative pads.
    Message thread only.
*/
class SlicePadView : public juce::Component
{
public:
    using Buffer = juce::AudioBuffer<float>;

    SlicePadView();

    void setSample (std::shared_ptr<const Buffer> buffer, double sampleRate);
    /** Slice ranges [start, end) and tags; levels are recomputed only when something changed. */
    void setSlices (const std::vector<std::pair<int32_t, int32_t>>& ranges, const std::vector<SliceTag>& tags);
    void computeLevels();
    void setSelected (int slice);

    std::function<void (int slice)> onPadPressed;
    std::function<void (int slice)> onPadReleased;
    /** Starts the slice drag; replaceable so tests can observe it. */
    std::function<void (const juce::String& description)> startSliceDrag;

    int getNumPads() const noexcept { return (int) levels.size(); }
    float getLevel (int pad) const { return levels[(size_t) pad]; }
    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }
    juce::Rectangle<float> padBounds (int pad) const;
    int padAt (float x) const;
    static juce::String dragDescription (int slice) { return "qora-slice:" + juce::String (slice); }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    std::shared_ptr<const Buffer> buffer;
    double sampleRate = 44100.0;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::vector<SliceTag> tags;
    std::vector<float> levels;
    int selected = -1, hover = -1, pressed = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicePadView)
};
} // namespace qora
