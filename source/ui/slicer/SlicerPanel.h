#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qora
{
/**
    The slicer view on the right of the editor. For now it only holds its place and background
    and the few values the editor pushes into it (the triggered slice, the file name, the NO
    OVERLAP and GROOVE states); the waveform, toolbar, pads, sequencer and inspector arrive with
    the slicer panel work. Message thread only.
*/
class SlicerPanel : public juce::Component
{
public:
    SlicerPanel();

    /** Shows `slice` as selected when it is 0 or more (no sound). */
    void showTriggered (int slice);
    /** The loaded file's name without extension, upper case. */
    void setFileName (const juce::File& file);
    void setNoOverlapShown (bool on) { noOverlapShown = on; }
    void setGrooveShown (bool on) { grooveShown = on; }

    int getSelectedSlice() const { return selectedSlice; }
    juce::String getFileLabelText() const { return fileLabelText; }
    bool isNoOverlapShown() const { return noOverlapShown; }
    bool isGrooveShown() const { return grooveShown; }

    void paint (juce::Graphics&) override;

private:
    int selectedSlice = -1;
    int auditionSlice = -1;
    juce::String fileLabelText;
    bool noOverlapShown = false;
    bool grooveShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerPanel)
};
} // namespace qora
