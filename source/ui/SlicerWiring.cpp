#include "MainComponent.h"

#include "engine/slicer/SliceFields.h"
#include "engine/slicer/PatternMidiWriter.h"
#include "plugin/QoraPlugin.h"

namespace qora
{
void MainComponent::wireSlicer()
{
    auto& panel = mainArea.slicerPanel;
    auto& player = processor.slicePlayer;
    panel.setPlayer (&player);
    panel.waveform.audioTypes = AudioFileTypes (processor.slicer.getFormatManager()); // what the slicer decodes

    // Import, TRANSIENT, DET and export run in the background (the processor's slicer jobs);
    // their results arrive in one step on the message thread, and the waveform shows progress.
    panel.onLoadFile = [this] (const juce::File& file) {
        return processor.slicerJobs.startImport (file, [safe = juce::Component::SafePointer<MainComponent> (this), file] (bool loaded) {
            if (safe != nullptr && loaded)
                safe->mainArea.slicerPanel.setFileName (file);
        });
    };
    // Every edit publishes the new slice table to the player itself, once (a publish stops the
    // slices sounding from the old table); import and state restore publish on their own.
    panel.onClear = [this] {
        processor.slicer.clearSample();
        processor.setMissingLoop (std::nullopt); // a cleared slicer names no loop, found or not
        processor.slicer.publishToEngine (processor.slicePlayer);
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::MessageManager::callAsync ([safe] {
            if (safe == nullptr)
                return;
            safe->mainArea.slicerPanel.refresh (safe->processor.slicer);
            safe->mainArea.slicerPanel.clearFileName();
        });
    };
    const auto republish = [this] { processor.slicer.publishToEngine (processor.slicePlayer); };
    panel.onAutoSlice = [this, republish] (int n) { processor.slicer.autoSlice (n); republish(); };
    panel.onTransient = [this] (float s) { processor.slicerJobs.startTransient (s); };
    panel.onAddMarker = [this, republish] (int32_t frame) { processor.slicer.addMarker (frame); republish(); };
    // A marker drag re-derives only the two slices next to the marker and gives the player a new
    // table at most every 30 ms (each one stops the sounding slices); its end rebuilds them all.
    panel.onMoveMarker = [this, republish] (int i, int32_t frame) {
        processor.slicer.dragMarker (i, frame);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastDragPublishMs >= 30.0)
        {
            lastDragPublishMs = now;
            republish();
        }
    };
    panel.onMarkerDragEnded = [this, republish] (int) {
        processor.slicer.rebuildSlices();
        republish();
        lastDragPublishMs = 0.0;
    };
    panel.onRemoveMarker = [this, republish] (int i) { processor.slicer.removeMarker (i); republish(); };
    panel.onQuantize = [this, republish] (int d) { processor.slicer.quantizeMarkers (d); republish(); };
    panel.onRandomise = [this, republish] {
        processor.slicer.autoSlice (juce::Random::getSystemRandom().nextInt (juce::Range<int> (4, 17)));
        republish();
    };
    panel.onSliceNoteOn = [this] (int slice, float velocity) { processor.slicePlayer.noteOn (slice, velocity); };
    panel.onSliceNoteOff = [this] (int slice) { processor.slicePlayer.noteOff (slice); };
    panel.onSliceParams = [this, republish] (int slice, const SliceParams& p) {
        processor.slicer.setSliceParams (slice, fields::clamped (p, sliceFields::list));
        republish();
    };
    panel.onDetectBpm = [this] {
        processor.slicerJobs.startTempo ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr && safe->processor.slicer.getBpmSync())
                safe->requestStretch (safe->processor.clock.getBpm());
        });
    };
    panel.onBpmSync = [this] (bool on) {
        processor.slicer.setBpmSync (on);
        processor.slicePlayer.bpmSync.store (on);
        if (on)
            requestStretch (processor.clock.getBpm());
    };
    panel.onLocate = [this] (const juce::File& missing, const juce::File& found) { locateMissing (missing, found); };
    panel.onNoOverlap = [this] (bool on) { processor.slicePlayer.noOverlap.store (on); };
    panel.outputSelector.onOutputChosen = [this] (int output) {
        processor.slicePlayer.output.store (values::clampInt (values::slicer::output, output));
    };
    panel.onGroove = [this] (bool on) { processor.slicePlayer.sequencer.grooveOn.store (on); };
    panel.onAutoKit = [this] {
        // Each filled pad shows its slice's label ("Snare 3") once its loader has finished, as a
        // single slice dropped on a pad does. The callback runs on the loader thread.
        const auto text = processor.applyAutoKit ([safe = juce::Component::SafePointer<MainComponent> (this)] (int pad, juce::String label) {
            postPadName (safe, pad, label);
        });
        mainArea.drumsPanel.showSelectedPadRecord (processor.drumEngine.kit); // AUTOKIT wrote pad defaults
        if (text.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "AUTOKIT", text, "OK");
    };
    panel.onExportSlices = [this] {
        exportChooser = std::make_unique<juce::FileChooser> (
            juce::String (juce::CharPointer_UTF8 ("Export slices \xe2\x80\x94 pick destination folder")),
            juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QORA Exported Slices"));
        juce::Component::SafePointer<MainComponent> safe (this);
        exportChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                    [safe] (const juce::FileChooser& chooser) {
                                        const auto folder = chooser.getResult();
                                        if (safe == nullptr || folder == juce::File())
                                            return;
                                        safe->processor.slicerJobs.startExport (folder, [safe, folder] (int n) {
                                            if (safe != nullptr)
                                                juce::AlertWindow::showMessageBoxAsync (
                                                juce::MessageBoxIconType::InfoIcon, "Slices exported",
                                                juce::String (n) + " slice(s) written to:\n" + folder.getFullPathName(), "OK");
                                        });
                                    });
    };
    panel.midiChip.fileProvider = [this] {
        return writePatternMidiFile (processor.slicePlayer.sequencer, mainArea.slicerPanel.getFileLabelText());
    };

}
} // namespace qora
