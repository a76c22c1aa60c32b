#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qora
{
/**
    The row under the waveform: slicing modes, the slice count, RAND and DET, IMPORT and CLEAR,
    and the zoom group with the BARS readout. Message thread only.
*/
class SlicerToolbar : public juce::Component
{
public:
    SlicerToolbar();

    std::function<void()> onImport, onClear, onManual, onRandomise, onDetectBpm, onZoomIn, onFit, onZoomOut;
    std::function<void (int)> onAutoSlice, onBars;
    std::function<void (float)> onTransient;
    std::function<void (bool)> onSync;

    int getSliceCount() const noexcept { return sliceCount; }
    void setSliceCount (int n);
    juce::String getCountText() const { return countLabel.getText(); }

    juce::TextButton autoButton { "AUTO" }, transientButton { "TRANSIENT" }, manualButton { "MANUAL" },
        minusButton { "-" }, plusButton { "+" }, randButton { "RAND" }, detButton { "DET" },
        importButton { "IMPORT" }, clearButton { "CLEAR" }, zoomOutButton { "-" }, fitButton { "FIT" },
        zoomInButton { "+" };

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    juce::Label countLabel, barsLabel, barsValue;
    int sliceCount = 8;
    std::array<int, 3> separators {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerToolbar)
};
} // namespace qora
