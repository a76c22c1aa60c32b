#pragma once

#include "DrumPadGrid.h"
#include "KnobSlider.h"
#include "PadDisplayInfo.h"
#include "ui/OutputSelector.h"

#include "engine/drums/KitInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace qora
{
class DrumKit;

/**
    The DRUMS view: kit toolbar, the 16 pads and the inspector of the selected pad and the shared
    sends. It never touches the engine: every gesture leaves through one of its callbacks, and the
    editor pushes engine state back through the methods below. Message thread only.
*/
class DrumsPanel : public juce::Component
{
public:
    DrumsPanel();

    // Outward callbacks (each called only when set).
    std::function<void (int, const juce::File&)> onSampleDropped;
    std::function<void (int, int)> onSliceDropped;
    std::function<void (int, float, float, float)> onPadFxChanged;
    std::function<void (int, bool, bool, bool)> onPadSwitchesChanged;
    std::function<void (float, float)> onReverbChanged;
    std::function<void (float, float)> onDelayChanged;
    std::function<void (int, float)> onPadTriggered;
    std::function<void (int)> onPadSelected;
    std::function<void (int, float, float, float, float)> onPadParamsChanged;
    std::function<void (int)> onClearSample;
    std::function<void()> onClearAllSamples;
    std::function<void (int, bool)> onMuteChanged;
    std::function<void (int, bool)> onSoloChanged;
    std::function<void (int, bool)> onMonoChanged;
    std::function<void (int, int)> onChokeChanged;
    /** The selected pad's output (0 Main, n Aux n). */
    std::function<void (int, int)> onPadOutputChanged;
    /** The pad menu's routing of every pad: true, pad N to Aux N; false, all to Main. */
    std::function<void (bool)> onRouteAllPads;
    std::function<void (int)> onCopyPad;
    std::function<void (int)> onPastePad;
    /** "Locate..." on a pad: the missing file and the file picked in its place. */
    std::function<void (int, const juce::File&, const juce::File&)> onLocate;
    std::function<bool()> canPaste;
    std::function<void()> onNewKit;
    std::function<void()> onSaveKit;
    std::function<void()> onLoadKit;
    std::function<void (const juce::File&)> onKitSelected;

    /** The default display name and abbreviation of a pad (0..15). */
    static PadDisplayInfo defaultDisplay (int pad);
    /** The kit name as shown: "MORVA — Title" shows only "Title"; other names whole. */
    static juce::String displayKitName (const juce::String& name);

    /** The installed kits; the one the pads hold (as the last refreshFromKit saw it) is selected. */
    /** The selector's kits; importable ones (other formats) are listed after a heading. */
    void setKitList (const std::vector<KitInfo>& kits);
    /** How many velocity layers pad `pad` holds (shown on the pad when above 0). */
    void setPadLayerCount (int pad, int layers);
    void setPadSampleName (int pad, const juce::String& name);
    void setPadInfo (int pad, const PadDisplayInfo& info);
    /** Pad names and states, the selected pad's record, and the kit's entry and name, from `kit`. */
    void refreshFromKit (const DrumKit& kit);
    /**
        Loads the inspector (knobs, FX switches, choke group) from the selected pad's record as it
        is now, so that the next knob move writes only its own value. refreshFromKit does this too.
    */
    void showSelectedPadRecord (const DrumKit& kit);
    /** Lights pad `pad` (0..15) for a hit of the given velocity; other pads are ignored. */
    void flashPad (int pad, float velocity);
    void showPadParams (float volume, float pan, float tune, float decay);
    void showPadFx (float drive, float sendA, float sendB, bool compressor, bool eq, bool saturation);
    void showChokeGroup (int group);
    void showPadOutput (int output);
    void setBusKnobs (float size, float reverbMix, float time, float delayMix);
    void selectPad (int pad);

    /** The velocity of the last flash of a pad (0 when never flashed) and how many flashes it got. */
    float getLastFlash (int pad) const;
    int getFlashCount (int pad) const;

    int getSelectedPad() const { return selectedPad; }
    DrumPadWidget& getPad (int pad) { return grid.getPad (pad); }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox kitSelector;
    juce::Label kitNameLabel;
    juce::TextButton newButton { "NEW" }, saveButton { "SAVE" }, loadButton { "LOAD" };
    DrumPadGrid grid;
    juce::Label inspectorTitle;
    // Ranges and reset values: the pad's and the bus's fields (see styleKnob).
    KnobSlider volKnob, panKnob, tuneKnob, decayKnob;
    juce::Label volLabel, panLabel, tuneLabel, decayLabel;
    juce::ComboBox chokeSelector;
    juce::Label chokeLabel;
    OutputSelector outputSelector { "this pad plays" };
    juce::Label outputLabel;
    KnobSlider driveKnob, revKnob, dlyKnob;
    juce::Label driveLabel, revLabel, dlyLabel;
    juce::TextButton compButton { "COMP" }, eqButton { "EQ" }, satButton { "SAT" };
    KnobSlider sizeKnob, rmixKnob, timeKnob, dmixKnob;
    juce::Label sizeLabel, rmixLabel, timeLabel, dmixLabel;

private:
    void padClicked (int pad, bool right);
    void kitChosen();
    void selectShownKit();
    void sendPadParams();
    void sendPadFx();
    void sendSwitches();

    int selectedPad = 0;
    std::vector<KitInfo> kitList;
    juce::File shownKitFolder; // the folder of the kit the pads hold; none for an untitled kit
    std::array<float, 16> lastFlash {};
    std::array<int, 16> flashCount {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumsPanel)
};
} // namespace qora
