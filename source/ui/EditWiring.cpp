// The editor's side of host automation and of undo: controls report gestures to the host, host
// changes show on the controls, and finished edits become undo steps.

#include "HostGestures.h"
#include "MainComponent.h"

#include "plugin/QoraPlugin.h"

namespace qora
{
void MainComponent::wireHostParameters()
{
    auto& params = processor.hostParameters;
    auto& drums = mainArea.drumsPanel;
    const auto padParam = [this, &params] (const char* field) {
        return [this, &params, field]() -> ModelParameter* { return params.pad (mainArea.drumsPanel.getSelectedPad(), field); };
    };
    hostGestures::bindKnob (drums.volKnob, padParam ("Volume"));
    hostGestures::bindKnob (drums.panKnob, padParam ("Pan"));
    hostGestures::bindKnob (drums.tuneKnob, padParam ("Tune"));
    hostGestures::bindKnob (drums.decayKnob, padParam ("Decay"));
    hostGestures::bindKnob (drums.revKnob, padParam ("Send A"));
    hostGestures::bindKnob (drums.dlyKnob, padParam ("Send B"));
    hostGestures::bindKnob (drums.sizeKnob, [&params] { return params.bus ("Reverb Size"); });
    hostGestures::bindKnob (drums.rmixKnob, [&params] { return params.bus ("Reverb Mix"); });
    hostGestures::bindKnob (drums.timeKnob, [&params] { return params.bus ("Delay Time"); });
    hostGestures::bindKnob (drums.dmixKnob, [&params] { return params.bus ("Delay Mix"); });

    drums.onMuteChanged = [&params, own = std::move (drums.onMuteChanged)] (int pad, bool muted) {
        if (own)
            own (pad, muted);
        hostGestures::tellHostOnce (params.pad (pad, "Mute"));
    };

    auto& inspector = mainArea.slicerPanel.inspector;
    const auto sliceParam = [this, &params] (const char* field) {
        return [this, &params, field]() -> ModelParameter* {
            const int slice = mainArea.slicerPanel.getSelectedSlice();
            return slice >= 0 && slice < SlicePlayer::numSlots ? params.slice (slice, field) : nullptr;
        };
    };
    hostGestures::bindKnob (inspector.knob (SliceInspector::volume), sliceParam ("Volume"));
    hostGestures::bindKnob (inspector.knob (SliceInspector::pan), sliceParam ("Pan"));
    hostGestures::bindKnob (inspector.knob (SliceInspector::tune), sliceParam ("Transpose"));
}

void MainComponent::showHostChanges()
{
    uint64_t changes = 0;
    for (const auto* p : processor.hostParameters.all())
        changes += p->hostChanges.load (std::memory_order_relaxed);
    if (changes == hostChangesShown)
        return;
    hostChangesShown = changes;
    // The slicer panel follows its model on every tick; the pads, the selected pad's knobs and
    // the bus knobs are loaded again here.
    const auto& engine = processor.drumEngine;
    mainArea.drumsPanel.setBusKnobs (engine.rvSize.load(), engine.rvMix.load(), engine.dlyTime.load(), engine.dlyMix.load());
    mainArea.drumsPanel.refreshFromKit (engine.kit);
}

void MainComponent::commitEdit()
{
    ticksSinceCommit = 0;
    // A drag, a held button or a load still running: the edit is not over yet.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || processor.padLoads.running() > 0)
        return;
    processor.history.commit();
}

bool MainComponent::undoRedo (bool redo)
{
    auto& history = processor.history;
    const bool done = redo ? history.redo() : history.undo();
    if (! done)
        return false;
    showProcessorState();
    refreshDrumSampleNames();
    mainArea.slicerPanel.refresh (processor.slicer);
    mainArea.slicerPanel.repaint(); // the sequencer's steps
    processor.hostParameters.syncWithModel(); // the host's lanes and displays follow at once
    return true;
}
} // namespace qora
