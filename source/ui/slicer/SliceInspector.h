#pragma once

#include "SlicerKnob.h"
#include "engine/slicer/SliceTypes.h"
#include "ui/OutputSelector.h"

#include <array>
#include <functional>
#include <memory>

namespace qora
{
/**
    The selected slice's parameters: six dials, REV and GATE (START/END kept off-screen); under
    its title, the output every slice plays on. Message thread only.
*/
class SliceInspector : public juce::Component
{
public:
    enum Knob { volume, pan, tune, fadeIn, fadeOut, decay, startTrim, endTrim, numKnobs };

    SliceInspector();

    /** Shows `index` (or none when negative) without notification. */
    void show (int index, const SliceParams& params);

    std::function<void (int index, const SliceParams&)> onParamsChanged;

    SlicerKnob& knob (Knob k) { return *knobs[(size_t) k]; }
    juce::ToggleButton reverseButton { "REV" }, gateButton { "GATE" };
    /** Where the slices play (MAIN, AUX 1 … AUX 16), for the slicer as a whole. */
    OutputSelector outputSelector { "the slices play" };
    juce::String getTitle() const { return title.getText(); }
    int getSliceIndex() const noexcept { return sliceIndex; }

    void resized() override;

private:
    void pushParams();

    juce::Label title;
    std::array<std::unique_ptr<SlicerKnob>, numKnobs> knobs;
    std::array<juce::Label, numKnobs> labels;
    int sliceIndex = -1;
    SliceParams params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceInspector)
};
} // namespace qora
