#pragma once

#include "MidiDragChip.h"
#include "SliceInspector.h"
#include "SlicePadView.h"
#include "SliceSequencerView.h"
#include "SlicerToolbar.h"
#include "WaveformDisplay.h"

#include "ui/OutputSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qora
{
class AudioSlicer;
class SlicePlayer;

/**
    The slicer view on the right of the editor: header strip with the slicer's switches and
    readouts, waveform, toolbar, slice pads or step sequencer, and the inspector of the selected
    slice. It holds no model data: it raises callbacks that the editor connects to the slicer,
    and the editor's 30 Hz timer refreshes it from the model. Message thread only.
*/
class SlicerPanel : public juce::Component
{
public:
    SlicerPanel();
    ~SlicerPanel() override;

    /** The playback engine used by PLAY and the sequencer view. */
    void setPlayer (SlicePlayer* p);

    /** Synchronises every child with the model (called thirty times a second). */
    void refresh (const AudioSlicer& slicer);
    /** Selects and auditions `slice` at full velocity. */
    void select (int slice);
    /** Shows `slice` as selected when it is 0 or more (no sound). */
    void showTriggered (int slice);
    /** The loaded file's name without extension, upper case. */
    void setFileName (const juce::File& file);
    void clearFileName();
    void setNoOverlapShown (bool on) { noOverlapButton.setToggleState (on, juce::dontSendNotification); }
    void setGrooveShown (bool on) { grooveButton.setToggleState (on, juce::dontSendNotification); }
    void setPlayShown (bool on)
    {
        playButton.setToggleState (on, juce::dontSendNotification);
        playButton.setButtonText (on ? "STOP" : "PLAY");
    }
    /** The loop's name as shown; a loop the project names but that could not be found is marked missing. */
    void setMissingFileName (const juce::String& path)
    {
        waveform.missingFile = juce::File::createFileWithoutCheckingPath (path);
        fileLabel.setText (waveform.missingFile.getFileNameWithoutExtension().toUpperCase() + " (MISSING)",
                           juce::dontSendNotification);
    }
    void setShowSequencer (bool on);
    /** The key readout: the key's name when it is known with confidence above 0.55, else empty. */
    static juce::String keyText (const KeyEstimate& key);
    /** Opens the asynchronous "Import audio file" chooser. */
    void openImportDialog();

    int getSelectedSlice() const { return selectedSlice; }
    juce::String getFileLabelText() const { return fileLabel.getText(); }
    juce::String getKeyText() const { return keyLabel.getText(); }
    juce::String getBpmText() const { return bpmLabel.getText(); }
    bool isNoOverlapShown() const { return noOverlapButton.getToggleState(); }
    bool isGrooveShown() const { return grooveButton.getToggleState(); }
    bool isShowingSequencer() const { return showSequencer; }

    std::function<bool (const juce::File&)> onLoadFile;
    std::function<void (const juce::File& missing, const juce::File& found)> onLocate;
    std::function<void()> onClear, onRandomise, onDetectBpm, onAutoKit, onExportSlices;
    std::function<void (int)> onAutoSlice, onRemoveMarker, onQuantize, onSliceNoteOff, onBars;
    std::function<void (float)> onTransient;
    std::function<void (int32_t)> onAddMarker;
    std::function<void (int, int32_t)> onMoveMarker;
    std::function<void (int)> onMarkerDragEnded;
    std::function<void (int, float)> onSliceNoteOn;
    std::function<void (int, const SliceParams&)> onSliceParams;
    std::function<void (bool)> onBpmSync, onNoOverlap, onGroove;

    juce::Label titleLabel, fileLabel, bpmLabel, keyLabel;
    juce::ToggleButton bpmSyncButton { "BPM SYNC" }, noOverlapButton { "NO OVERLAP" };
    /** Where the slices play (MAIN, AUX 1 … AUX 16), shown in the inspector. */
    OutputSelector& outputSelector = inspector.outputSelector;
    juce::TextButton stepsButton { "STEPS" }, playButton { "PLAY" }, autoKitButton { "AUTOKIT" }, grooveButton { "GROOVE" };
    MidiDragChip midiChip;
    SlicerToolbar toolbar;
    WaveformDisplay waveform;
    SlicePadView padView;
    SliceSequencerView sequencerView;
    SliceInspector inspector;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** How long an audition sounds at least, however quickly the click is released. */
    static constexpr double minimumAuditionMs = 120.0;

private:
    void playClicked();
    /** The end of an audition of `slice`: at once, or when the minimum audition time is reached. */
    void releaseAudition (int slice);

    SlicePlayer* player = nullptr;
    int selectedSlice = -1;
    /** A one-shot timer for an audition's delayed release. */
    struct PendingRelease : juce::Timer
    {
        std::function<void()> fire;
        void timerCallback() override
        {
            stopTimer();
            if (fire)
                fire();
        }
    };
    PendingRelease pendingRelease;
    int auditionSlice = -1;
    int auditionPresses = 0;
    double auditionPressedAt = 0.0;
    bool showSequencer = false;
    std::unique_ptr<juce::FileChooser> importChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerPanel)
};
} // namespace qora
