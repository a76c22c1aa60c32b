#pragma once

#include "../AudioFileTypes.h"
#include "PadDisplayInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace qora
{
/**
    One drum pad: paints its glow, flash, row colour, number and name; plays on a left click,
    offers its menu on a right click, takes audio files from outside and slices from the slicer.
    Message thread only.
*/
class DrumPadWidget : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::DragAndDropTarget,
                      private juce::Timer
{
public:
    explicit DrumPadWidget (int index);
    ~DrumPadWidget() override;

    const int index;
    PadDisplayInfo info;
    juce::String sampleName;
    /** Velocity layers of the pad's samples (0: none, nothing shown). */
    int layerCount = 0;
    float flash = 0.0f;
    bool hover = false;
    bool dragOver = false;

    juce::TextButton muteButton { "M" };
    juce::TextButton soloButton { "S" };

    std::function<void (int, bool)> onClicked;
    std::function<void (int, const juce::File&)> onFileDropped;
    std::function<void (int, int)> onSliceDropped;
    std::function<void (int)> onClearSample;
    std::function<void()> onClearAllSamples;
    /** "Each pad to its own output" (true: pad N to Aux N) or "All pads to Main" (false). */
    std::function<void (bool)> onRouteAllPads;
    std::function<void (int, bool)> onMuteChanged;
    std::function<void (int, bool)> onSoloChanged;
    std::function<void (int, bool)> onMonoChanged;
    std::function<void (int)> onCopy;
    std::function<void (int)> onPaste;
    std::function<bool()> canPaste;
    /** "Locate...": the pad's missing file and the file the user picked in its place. */
    std::function<void (int, const juce::File&, const juce::File&)> onLocate;
    /** The first sample file of this pad that could not be found (none: no "Locate..." item). */
    juce::File missingFile;

    /** Lights the pad: flash = clamp (1.4 v, 0, 1), decaying by 0.82 every 16 ms. */
    void flashPad (float velocity);

    /** The pad menu as it would open now, and what choosing one of its items does. */
    juce::PopupMenu buildMenu() const;
    void handleMenuResult (int result);

    /** A parsed slice description: first slice and how many consecutive slices. */
    struct SliceDrop
    {
        int first = 0;
        int count = 1;
    };
    /** "qora-slice:n" or "qora-slice-range:a-b"; nothing for any other text. */
    static std::optional<SliceDrop> parseSliceDescription (const juce::String& description);
    /** The audio files the pad takes (by drop and in its file choosers). */
    AudioFileTypes audioTypes;

    juce::FileChooser* getFileChooser() const { return fileChooser.get(); }

    /** The drag-over, flash or hover glow around the pad, for a pad at `bounds` in the painter's
        coordinates; it reaches `glowReach` pixels beyond them. The grid paints it under the pads. */
    void paintGlow (juce::Graphics& g, juce::Rectangle<float> bounds) const;
    static constexpr float glowReach = 12.0f;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    static juce::Colour rowColour (int index);

private:
    void timerCallback() override;
    /** Repaints the pad and the glow around it (in the parent). */
    void repaintWithGlow();
    void openLoadChooser();
    void openLocateChooser();

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumPadWidget)
};
} // namespace qora
