/*
 * Builds and lays out the slicer panel. Most child events go straight to the panel's std::function
 * callbacks, each called only if set; zoom, the STEPS view switch and slice selection are handled
 * here. refresh copies the model into the waveform, pads, sequencer rows, inspector and readouts.
 * select and releaseAudition frame an audition with note-on and note-off, and a press counter with
 * a one-shot timer keeps each audition at least minimumAuditionMs long. resized stacks the header
 * strip, waveform, toolbar and inspector, then gives the remaining area to both the pads and the
 * sequencer, of which setShowSequencer shows one.
 */
#include "SlicerPanel.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/SlicePlayer.h"
#include "ui/FittedRow.h"
#include "ui/QoraFonts.h"

#include <cmath>

namespace qora
{
namespace
{
// Shared by the BPM readout and the glow painted under the header strip.
const juce::Colour accent (0xff7c30e6);
}

SlicerPanel::SlicerPanel()
{
    setOpaque (false);
    titleLabel.setText ("SLICER", juce::dontSendNotification);
    titleLabel.setFont (uiFont (11.0f));
    titleLabel.getProperties().set ("qora_label_style", "letterpress");
    fileLabel.setFont (displayFont (18.0f));
    // The title and the file name share the grey colour and left alignment; the BPM and key
    // readouts are centred instead.
    for (auto* l : { &titleLabel, &fileLabel })
    {
        l->setColour (juce::Label::textColourId, juce::Colour (0xff888888));
        l->setJustificationType (juce::Justification::centredLeft);
    }
    bpmLabel.setColour (juce::Label::textColourId, accent);
    keyLabel.setColour (juce::Label::textColourId, juce::Colour (0xff7de89b));
    keyLabel.setTooltip ("Detected key + scale (chroma vector against Krumhansl profiles)");
    for (auto* l : { &bpmLabel, &keyLabel })
    {
        l->setFont (uiFont (10.0f));
        l->setJustificationType (juce::Justification::centred);
    }

    bpmSyncButton.setTooltip ("Stretch the loaded sample to match the host BPM");
    noOverlapButton.setTooltip ("No overlap: triggering a slice stops any currently-playing slice (mono mode for the whole slicer)");
    for (auto* b : { &bpmSyncButton, &noOverlapButton })
        b->getProperties().set ("qora_btn_style", "tumbler");
    stepsButton.setTooltip ("Switch between slice-pad view and the 16-step sequencer");
    playButton.setTooltip ("Start / stop the 16-step sequencer");
    autoKitButton.setTooltip ("Auto-assign the strongest kick / snare / hat / clap / tom slices to drum pads 1-8");
    autoKitButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xcc1a0b30));
    autoKitButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffbe90ff));
    grooveButton.setTooltip ("Apply the timing groove extracted from the loaded loop to the step sequencer");
    // These three flip their own toggle state on click, so their onClick handlers already read the
    // new state. AUTOKIT stays a momentary button.
    for (auto* b : { &stepsButton, &playButton, &grooveButton })
        b->setClickingTogglesState (true);

    bpmSyncButton.onClick = [this] { if (onBpmSync) onBpmSync (bpmSyncButton.getToggleState()); };
    noOverlapButton.onClick = [this] { if (onNoOverlap) onNoOverlap (noOverlapButton.getToggleState()); };
    grooveButton.onClick = [this] { if (onGroove) onGroove (grooveButton.getToggleState()); };
    autoKitButton.onClick = [this] { if (onAutoKit) onAutoKit(); };
    // STEPS switches the view inside the panel and raises no callback.
    stepsButton.onClick = [this] { setShowSequencer (stepsButton.getToggleState()); };
    playButton.onClick = [this] { playClicked(); };

    toolbar.onImport = [this] { openImportDialog(); };
    toolbar.onClear = [this] { if (onClear) onClear(); };
    toolbar.onAutoSlice = [this] (int n) { if (onAutoSlice) onAutoSlice (n); };
    toolbar.onTransient = [this] (float s) { if (onTransient) onTransient (s); };
    toolbar.onRandomise = [this] { if (onRandomise) onRandomise(); };
    toolbar.onDetectBpm = [this] { if (onDetectBpm) onDetectBpm(); };
    toolbar.onBars = [this] (int n) { if (onBars) onBars (n); };
    // Goes to the same onBpmSync as the header button. That button's state is not changed here;
    // refresh sets it from slicer.getBpmSync().
    toolbar.onSync = [this] (bool on) { if (onBpmSync) onBpmSync (on); };
    toolbar.onZoomIn = [this] { waveform.zoomIn(); };
    toolbar.onFit = [this] { waveform.fit(); };
    toolbar.onZoomOut = [this] { waveform.zoomOut(); };

    waveform.onFileDropped = [this] (const juce::File& f) { if (onLoadFile) onLoadFile (f); };
    waveform.onAddMarker = [this] (int32_t frame) { if (onAddMarker) onAddMarker (frame); };
    waveform.onMoveMarker = [this] (int i, int32_t frame) { if (onMoveMarker) onMoveMarker (i, frame); };
    waveform.onMarkerDragEnded = [this] (int i) { if (onMarkerDragEnded) onMarkerDragEnded (i); };
    waveform.onRemoveMarker = [this] (int i) { if (onRemoveMarker) onRemoveMarker (i); };
    waveform.onSliceClicked = [this] (int s) { select (s); };
    // Ends the audition of the slice last selected or triggered; nothing happens while no slice
    // has been selected yet.
    waveform.onMouseReleased = [this] {
        if (auditionSlice >= 0)
            releaseAudition (auditionSlice);
    };
    waveform.onQuantize = [this] (int d) { if (onQuantize) onQuantize (d); };
    waveform.onExportSlices = [this] { if (onExportSlices) onExportSlices(); };
    waveform.onLocate = [this] (const juce::File& missing, const juce::File& found) { if (onLocate) onLocate (missing, found); };

    // A pad press selects and sounds the slice, and its release ends the audition through the same
    // minimum-length rule as the waveform.
    padView.onPadPressed = [this] (int s) { select (s); };
    padView.onPadReleased = [this] (int s) { releaseAudition (s); };
    inspector.onParamsChanged = [this] (int i, const SliceParams& p) { if (onSliceParams) onSliceParams (i, p); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &titleLabel, &fileLabel, &bpmLabel, &keyLabel,
                                                                        &bpmSyncButton, &noOverlapButton, &stepsButton,
                                                                        &playButton, &autoKitButton, &grooveButton, &midiChip,
                                                                        &toolbar, &waveform, &padView, &inspector })
        addAndMakeVisible (c);
    // Added hidden; setShowSequencer decides whether it or the pad view is visible.
    addChildComponent (sequencerView);
}

SlicerPanel::~SlicerPanel() = default;

void SlicerPanel::setPlayer (SlicePlayer* p)
{
    // May be null. PLAY then only changes its caption, and the sequencer gets the same pointer.
    player = p;
    sequencerView.setEngine (p);
}

void SlicerPanel::refresh (const AudioSlicer& slicer)
{
    const auto& slices = slicer.getSlices();
    auto buffer = slicer.getSharedSampleBuffer();
    // A buffer with no samples is handed to the waveform and pads as null, the same as no sample
    // loaded.
    if (buffer != nullptr && buffer->getNumSamples() == 0)
        buffer = nullptr;

    // The waveform and pads keep their caches while the buffer, markers and ranges are unchanged.
    waveform.setSample (buffer, slicer.getSampleRate());
    waveform.setHighlight (-1);
    waveform.setMarkers (slicer.getMarkers());

    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::vector<SliceTag> tags;
    // Holds the tags of at most the first 16 slices. For 20 slices, 16 tags are copied, but the
    // count passed to setRows is still 20.
    std::array<SliceTag, 16> rowTags {};
    ranges.reserve (slices.size());
    tags.reserve (slices.size());
    for (size_t i = 0; i < slices.size(); ++i)
    {
        ranges.emplace_back (slices[i].start, slices[i].end);
        tags.push_back (slices[i].tag);
        if (i < rowTags.size())
            rowTags[i] = slices[i].tag;
    }
    padView.setSample (buffer, slicer.getSampleRate());
    padView.setSlices (ranges, tags);
    sequencerView.setRows ((int) slices.size(), rowTags);

    // The first refresh that finds slices selects slice 0; a selection made earlier is kept.
    if (selectedSlice < 0 && ! slices.empty())
        selectedSlice = 0;
    // A selection past the current slices shows an empty inspector and no selected pad, yet
    // selectedSlice keeps its value. For example, slice 10 after re-slicing to 8 slices.
    if (selectedSlice >= 0 && selectedSlice < (int) slices.size())
        inspector.show (selectedSlice, slices[(size_t) selectedSlice].params);
    else
        inspector.show (-1, SliceParams {});
    padView.setSelected (selectedSlice < (int) slices.size() ? selectedSlice : -1);

    bpmSyncButton.setToggleState (slicer.getBpmSync(), juce::dontSendNotification);
    // With no detected BPM the readout keeps its previous text; 120.0 is shown as "120.0 BPM".
    if (slicer.getOriginalBpm() > 0.0)
        bpmLabel.setText (juce::String (slicer.getOriginalBpm(), 1) + " BPM", juce::dontSendNotification);
    keyLabel.setText (keyText (slicer.getKey()), juce::dontSendNotification);
}

juce::String SlicerPanel::keyText (const KeyEstimate& key)
{
    // The threshold is strict: confidence 0.6 with a valid index shows the name, while exactly
    // 0.55 gives an empty string.
    return key.keyIndex >= 0 && key.confidence > 0.55f ? juce::String (keyName (key)) : juce::String();
}

void SlicerPanel::select (int slice)
{
    // Each press bumps the counter, so any delayed release still pending from an earlier press
    // finds a different count and stays silent.
    selectedSlice = auditionSlice = slice;
    waveform.setHighlight (slice);
    padView.setSelected (slice);
    ++auditionPresses;
    auditionPressedAt = juce::Time::getMillisecondCounterHiRes();
    if (onSliceNoteOn)
        onSliceNoteOn (slice, 1.0f);
}

void SlicerPanel::releaseAudition (int slice)
{
    // A click shorter than the minimum still sounds: its release waits until the slice has
    // played that long (a new press in between makes this release void).
    const double remaining = minimumAuditionMs - (juce::Time::getMillisecondCounterHiRes() - auditionPressedAt);
    // For example, a release 50 ms after the press leaves 70 ms, so the note-off comes from the
    // timer. A release after 150 ms gives -30 and the note-off is sent at once.
    if (remaining <= 0.0)
    {
        if (onSliceNoteOff)
            onSliceNoteOff (slice);
        return;
    }
    // The panel owns the timer, so a release still pending when the panel goes simply never fires.
    pendingRelease.fire = [this, slice, press = auditionPresses] {
        if (auditionPresses == press && onSliceNoteOff)
            onSliceNoteOff (slice);
    };
    // Rounded up so the timer never fires before the minimum; 69.3 ms remaining becomes 70.
    pendingRelease.startTimer ((int) std::ceil (remaining));
}

void SlicerPanel::showTriggered (int slice)
{
    // Unlike select, this sends no note-on and leaves the press counter alone, so a pending
    // delayed release still fires.
    if (slice < 0)
        return;
    selectedSlice = auditionSlice = slice;
    waveform.setHighlight (slice);
    padView.setSelected (slice);
}

void SlicerPanel::setFileName (const juce::File& file)
{
    // A file that did load clears the missing-file mark set by setMissingFileName.
    waveform.missingFile = juce::File();
    fileLabel.setText (file.getFileNameWithoutExtension().toUpperCase(), juce::dontSendNotification);
}

void SlicerPanel::clearFileName()
{
    waveform.missingFile = juce::File();
    fileLabel.setText ({}, juce::dontSendNotification);
}

void SlicerPanel::setShowSequencer (bool on)
{
    showSequencer = on;
    stepsButton.setToggleState (on, juce::dontSendNotification);
    // Exactly one of the two views is visible; resized gives both the same area.
    padView.setVisible (! on);
    sequencerView.setVisible (on);
    resized();
}

void SlicerPanel::playClicked()
{
    // The click has already flipped the toggle state, and the caption follows it even when no
    // player is set.
    const bool on = playButton.getToggleState();
    playButton.setButtonText (on ? "STOP" : "PLAY");
    if (player == nullptr)
        return;
    player->sequencer.setPlaying (on); // a start restarts from the first step
}

void SlicerPanel::openImportDialog()
{
    // Kept as a member so the chooser lives while its asynchronous dialog is open; opening it
    // again replaces the previous chooser.
    importChooser = std::make_unique<juce::FileChooser> ("Import audio file",
                                                         juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                         waveform.audioTypes.wildcard());
    juce::Component::SafePointer<SlicerPanel> safe (this);
    // The panel may be gone when the dialog closes; only an existing file is passed on, and the
    // bool onLoadFile returns is not used.
    importChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe] (const juce::FileChooser& chooser) {
                                    const auto file = chooser.getResult();
                                    if (safe != nullptr && file.existsAsFile() && safe->onLoadFile)
                                        safe->onLoadFile (file);
                                });
}

void SlicerPanel::resized()
{
    auto area = getLocalBounds();
    // The header strip is 34 px high, or the whole panel if it is shorter; paint draws its bottom
    // edge at the same height.
    auto strip = area.removeFromTop (juce::jmin (area.getHeight(), 34));

    // The header strip: natural widths and gaps first; a narrow panel gives way in FittedRow's
    // order (gaps, then widths down to where captions still fit, then the SLICER title goes;
    // the file name takes what is left between the groups and goes when that is too little).
    FittedRow row;
    auto title = FittedRow::item (titleLabel, 46, 46, 6, 4, false, true);
    title.hideOrder = 1;
    row.items = {
        title,
        FittedRow::item (stepsButton, 48, 32, 4, 2),
        FittedRow::item (playButton, 44, 30, 4, 2),
        FittedRow::item (autoKitButton, 64, 42, 4, 2),
        FittedRow::item (grooveButton, 56, 44, 4, 2),
        FittedRow::item (midiChip, 66, 52, 10, 4),
        FittedRow::item (bpmSyncButton, 68, 58, 6, 2, true),
        FittedRow::item (noOverlapButton, 80, 70, 8, 3, true),
        FittedRow::item (bpmLabel, 68, 56, 4, 2, true, true),
        FittedRow::item (keyLabel, 44, 40, 6, 3, true, true),
    };
    row.stretch = &fileLabel;
    row.stretchMinWidth = 60; // less shows too little of a name to be worth it
    // A 12 px left margin, clamped to the strip width. Items sit 6 px below the top, 12 px shorter
    // than the strip, with the height held at zero or more.
    const auto rowArea = strip.withTrimmedLeft (juce::jmin (12, strip.getWidth()));
    row.layOut (rowArea, strip.getY() + 6, juce::jmax (0, strip.getHeight() - 12));

    // Fixed bands: for a 400 px panel, 34 strip + 154 waveform + 36 toolbar + 80 inspector leave
    // 96 px for the pads or sequencer. On a smaller panel the later bands shrink to what remains.
    waveform.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 154)));
    toolbar.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 36)));
    inspector.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 80)));
    padView.setBounds (area);
    // Both views get the same bounds, so switching between them needs no new layout.
    sequencerView.setBounds (area);
}

void SlicerPanel::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff09080b), 0, 0, juce::Colour (0xff070608), 0, (float) getHeight(), false));
    g.fillAll();
    const int stripBottom = juce::jmin (getHeight(), 34);
    // A 10 px band just above the strip's bottom edge, fading from faint accent at that edge to
    // transparent above it.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.12f), 0, (float) stripBottom, accent.withAlpha (0.0f), 0,
                                             (float) stripBottom - 10.0f, false));
    g.fillRect (0, stripBottom - 10, getWidth(), 10);
    g.setColour (juce::Colour (0xff130a20));
    // A 1 px line along the strip's bottom edge, then a 1 px line down the panel's left side.
    g.fillRect (0, stripBottom - 1, getWidth(), 1);
    g.setColour (juce::Colour (0xff18141e));
    g.fillRect (0, 0, 1, getHeight());
}
} // namespace qora
