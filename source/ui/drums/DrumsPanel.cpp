/*
 * Builds the DRUMS view and relays its gestures. The constructor styles every control and wires
 * each pad's callbacks to the panel's own, which fire only when set. Knobs, switches and selectors
 * send through sendPadParams, sendPadFx, sendSwitches or their own lambdas, always for
 * `selectedPad`. The owner pushes state back through refreshFromKit, the show* methods and the
 * setters, which all use dontSendNotification so a pushed value is never echoed back out as a
 * change. Kit selector IDs are offset: ID 1 is the "SELECT KIT..." placeholder and kit i of
 * `kitList` has ID i + 2, which kitChosen and selectShownKit both rely on.
 */
#include "DrumsPanel.h"

#include "engine/drums/PadFields.h"

#include "../QoraFonts.h"
#include "engine/drums/DrumKit.h"
#include "engine/shared/ValueTable.h"

namespace qora
{
namespace
{
    void styleCaption (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (uiFont (7.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (0xFF888888));
        label.setJustificationType (juce::Justification::centred);
        label.getProperties().set ("qora_label_style", "letterpress");
        // Captions let clicks pass through to whatever lies under them, so a caption placed over a
        // knob's edge never blocks it.
        label.setInterceptsMouseClicks (false, false);
    }

    /** The knob's range and reset value come from the value's field (`reset` when the knob resets elsewhere). */
    void styleKnob (KnobSlider& knob, const values::ValueSpec& range, const juce::String& suffix, const juce::String& tip,
                    std::optional<double> reset = std::nullopt)
    {
        // `defaultValue` is both the knob's starting value and its reset target. Only `reset` can
        // split them from the field's default, and the caller may then move the starting value
        // with a later setValue.
        knob.defaultValue = reset.value_or (range.def);
        // An interval of 0 keeps the knob continuous, with no snapping to steps.
        knob.setRange (range.min, range.max, 0.0);
        // Set without notification, so building the panel fires no value-change callback.
        knob.setValue (knob.defaultValue, juce::dontSendNotification);
        knob.setTextValueSuffix (suffix);
        knob.setTooltip (tip);
    }

    void styleCombo (juce::ComboBox& box)
    {
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xCC140808));
        box.setColour (juce::ComboBox::textColourId, juce::Colour (0xFFCCCCCC));
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF130A20));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFF666666));
    }

    void styleToolButton (juce::TextButton& b, const juce::String& tip)
    {
        b.setTooltip (tip);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xCC140808));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF888888));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF0E0220));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFF8844E8));
    }

    void styleSwitch (juce::TextButton& b, const juce::String& tip)
    {
        b.setClickingTogglesState (true);
        b.setTooltip (tip);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xCC140808));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF666666));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF1C043D));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFBE90FF));
    }
} // namespace

PadDisplayInfo DrumsPanel::defaultDisplay (int pad)
{
    static const char* table[16][2] = {
        { "KICK RNB", "KCK" }, { "KICK 2", "KC2" }, { "SNARE TIGHT", "SNR" }, { "SNARE 2", "SN2" },
        { "HIHAT PEAK", "HHP" }, { "HH OPEN", "HHO" }, { "CLAP", "CLP" }, { "RIM", "RIM" },
        { "808 SUB", "808" }, { "808 LOW", "8LO" }, { "TOM HI", "TMH" }, { "TOM LO", "TML" },
        { "SNAP", "SNP" }, { "SHAKER", "SHK" }, { "CRASH", "CRS" }, { "FX HIT", "FXH" },
    };
    PadDisplayInfo info;
    // Out-of-range pads are clamped rather than rejected: -3 gets the KICK RNB entry and 20 gets
    // FX HIT.
    const int i = juce::jlimit (0, 15, pad);
    info.name = table[i][0];
    info.abbreviation = table[i][1];
    return info;
}

juce::String DrumsPanel::displayKitName (const juce::String& name)
{
    // Names without this prefix are returned whole, even if they contain a dash.
    if (! name.startsWithIgnoreCase ("MORVA"))
        return name;
    const int hyphen = name.indexOfChar ('-');
    const int dash = name.indexOfChar ((juce::juce_wchar) 0x2014);
    // The cut is the earliest separator found. With both present, jmin picks the first one; with
    // only one present, jmax picks it over the other's -1. For example, a prefixed name with an em
    // dash at index 6 and a hyphen later inside "Hip-Hop" cuts at 6 and keeps "Hip-Hop".
    int cut = -1;
    if (hyphen >= 0 && dash >= 0)
        cut = juce::jmin (hyphen, dash);
    else
        cut = juce::jmax (hyphen, dash);
    // Neither separator was found: jmax(-1, -1) leaves -1, and the name is shown whole.
    if (cut < 0)
        return name;
    return name.substring (cut + 1).trim();
}

DrumsPanel::DrumsPanel()
{
    setOpaque (false);

    styleCombo (kitSelector);
    kitSelector.setTooltip ("Switch to a different installed drum kit");
    kitSelector.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xFF7C30E6));
    kitSelector.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xCC140808));
    kitSelector.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF0A080E));
    kitSelector.setColour (juce::PopupMenu::textColourId, juce::Colour (0xFF888888));
    kitSelector.setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xFF555555));
    kitSelector.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF0E0220));
    kitSelector.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF8844E8));
    kitSelector.addItem ("SELECT KIT...", 1);
    // The placeholder stays selected until setKitList or refreshFromKit finds the kit the pads
    // hold.
    kitSelector.setSelectedId (1, juce::dontSendNotification);
    kitSelector.onChange = [this] { kitChosen(); };
    addAndMakeVisible (kitSelector);

    kitNameLabel.setFont (uiFont (7.0f));
    kitNameLabel.setColour (juce::Label::textColourId, juce::Colour (0xFF7C30E6));
    kitNameLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (kitNameLabel);

    styleToolButton (newButton, "Create a fresh empty kit (clears all 16 pads)");
    styleToolButton (saveButton, "Save the current kit to a folder for later reuse");
    styleToolButton (loadButton, "Load a previously saved kit.json");
    newButton.onClick = [this] { if (onNewKit) onNewKit(); };
    saveButton.onClick = [this] { if (onSaveKit) onSaveKit(); };
    loadButton.onClick = [this] { if (onLoadKit) onLoadKit(); };
    addAndMakeVisible (newButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (loadButton);

    // The pads are added before their callbacks are wired. Each forwarding lambda checks the
    // panel's callback at call time, so callbacks assigned after construction still take effect.
    addAndMakeVisible (grid);
    for (int i = 0; i < 16; ++i)
    {
        auto& pad = grid.getPad (i);
        pad.info = defaultDisplay (i);
        pad.onClicked = [this] (int p, bool right) { padClicked (p, right); };
        pad.onFileDropped = [this] (int p, const juce::File& f) { if (onSampleDropped) onSampleDropped (p, f); };
        pad.onLocate = [this] (int p, const juce::File& missing, const juce::File& found) {
            if (onLocate)
                onLocate (p, missing, found);
        };
        pad.onSliceDropped = [this] (int p, int s) { if (onSliceDropped) onSliceDropped (p, s); };
        pad.onClearSample = [this] (int p) { if (onClearSample) onClearSample (p); };
        pad.onClearAllSamples = [this] { if (onClearAllSamples) onClearAllSamples(); };
        pad.onRouteAllPads = [this] (bool own) { if (onRouteAllPads) onRouteAllPads (own); };
        pad.onMuteChanged = [this] (int p, bool m) { if (onMuteChanged) onMuteChanged (p, m); };
        pad.onSoloChanged = [this] (int p, bool s) { if (onSoloChanged) onSoloChanged (p, s); };
        pad.onMonoChanged = [this] (int p, bool m) { if (onMonoChanged) onMonoChanged (p, m); };
        pad.onCopy = [this] (int p) { if (onCopyPad) onCopyPad (p); };
        pad.onPaste = [this] (int p) { if (onPastePad) onPastePad (p); };
        // With no owner check set, pasting is reported as unavailable.
        pad.canPaste = [this] { return canPaste ? canPaste() : false; };
    }

    inspectorTitle.setFont (displayFont (16.0f));
    inspectorTitle.setColour (juce::Label::textColourId, juce::Colour (0xFF888888));
    inspectorTitle.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (inspectorTitle);

    styleKnob (volKnob, padFields::volume.spec, {}, "Pad volume (right-click to reset)");
    styleKnob (panKnob, padFields::pan.spec, {}, "Stereo pan, -1 = full L, +1 = full R");
    styleKnob (tuneKnob, padFields::tune.spec, " st", "Pitch in semitones (-24 to +24)");
    // DCAY starts at 0 = OFF (no forced decay), so that an untouched pad keeps ringing naturally;
    // its reset puts 0.5 s, a decay that is heard at once (the one knob that resets elsewhere).
    styleKnob (decayKnob, padFields::decay.spec, {}, "Forced decay time in seconds (0 = OFF)", 0.5);
    decayKnob.setValue (0.0, juce::dontSendNotification);
    // At 0 or below the knob reads "OFF"; otherwise it shows two decimals, so 0.5 reads "0.50 s".
    decayKnob.textFromValueFunction = [] (double v) { return v <= 0.0 ? juce::String ("OFF") : juce::String (v, 2) + " s"; };
    styleKnob (driveKnob, padFields::satDrive.spec, {}, {});
    styleKnob (revKnob, padFields::sendA.spec, {}, {});
    styleKnob (dlyKnob, padFields::sendB.spec, {}, {});
    styleKnob (sizeKnob, busFields::rvSize.spec, {}, {});
    styleKnob (rmixKnob, busFields::rvMix.spec, {}, {});
    styleKnob (timeKnob, busFields::dlyTime.spec, " ms", {});
    styleKnob (dmixKnob, busFields::dlyMix.spec, {}, {});

    styleCaption (volLabel, "VOL");
    styleCaption (panLabel, "PAN");
    styleCaption (tuneLabel, "TUNE");
    styleCaption (decayLabel, "DCAY");
    styleCaption (chokeLabel, "CHOKE");
    styleCaption (outputLabel, "OUT");
    styleCaption (driveLabel, "DRV");
    styleCaption (revLabel, "REV");
    styleCaption (dlyLabel, "DLY");
    styleCaption (sizeLabel, "SIZE");
    styleCaption (rmixLabel, "R-MIX");
    styleCaption (timeLabel, "TIME");
    styleCaption (dmixLabel, "D-MIX");

    for (auto* k : { &volKnob, &panKnob, &tuneKnob, &decayKnob })
        k->onValueChange = [this] { sendPadParams(); };
    for (auto* k : { &driveKnob, &revKnob, &dlyKnob })
        k->onValueChange = [this] { sendPadFx(); };
    // Both knobs share one lambda, so a move of either always sends the whole size/mix pair.
    sizeKnob.onValueChange = rmixKnob.onValueChange = [this] {
        if (onReverbChanged)
            onReverbChanged ((float) sizeKnob.getValue(), (float) rmixKnob.getValue());
    };
    timeKnob.onValueChange = dmixKnob.onValueChange = [this] {
        if (onDelayChanged)
            onDelayChanged ((float) timeKnob.getValue(), (float) dmixKnob.getValue());
    };

    styleCombo (chokeSelector);
    chokeSelector.addItem ("OFF", 1);
    // Choke group n gets ID n + 1, so "OFF" (ID 1) means group 0. onChange sends ID − 1; for
    // example, choosing "3" (ID 4) sends group 3.
    for (int i = 1; i <= 8; ++i)
        chokeSelector.addItem (juce::String (i), i + 1);
    chokeSelector.setSelectedId (1, juce::dontSendNotification);
    chokeSelector.setTooltip ("Choke group \xe2\x80\x94 pads in the same group cut each other off");
    chokeSelector.onChange = [this] {
        if (onChokeChanged)
            onChokeChanged (selectedPad, chokeSelector.getSelectedId() - 1);
    };

    outputSelector.onOutputChosen = [this] (int output) {
        if (onPadOutputChanged)
            onPadOutputChanged (selectedPad, output);
    };

    styleSwitch (compButton, "Per-pad compressor (fixed defaults)");
    styleSwitch (eqButton, "Per-pad 3-band EQ (fixed defaults)");
    styleSwitch (satButton, "Per-pad saturation \xe2\x80\x94 driven by the DRV knob");
    for (auto* b : { &compButton, &eqButton, &satButton })
        b->onClick = [this] { sendSwitches(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &volKnob, &panKnob, &tuneKnob, &decayKnob, &volLabel, &panLabel, &tuneLabel, &decayLabel,
             &chokeSelector, &chokeLabel, &outputSelector, &outputLabel, &driveKnob, &revKnob, &dlyKnob, &driveLabel, &revLabel, &dlyLabel,
             &compButton, &eqButton, &satButton, &sizeKnob, &rmixKnob, &timeKnob, &dmixKnob,
             &sizeLabel, &rmixLabel, &timeLabel, &dmixLabel })
        addAndMakeVisible (c);

    // Sets the inspector title for pad 0, which reads "PAD 1" because no sample name is set yet.
    selectPad (0);
}

void DrumsPanel::sendPadParams()
{
    // All four knob values are sent together for `selectedPad`. The knobs must therefore show that
    // pad's record, or a move of one knob would overwrite the others with stale values.
    if (onPadParamsChanged)
        onPadParamsChanged (selectedPad, (float) volKnob.getValue(), (float) panKnob.getValue(),
                            (float) tuneKnob.getValue(), (float) decayKnob.getValue());
}

void DrumsPanel::sendPadFx()
{
    if (onPadFxChanged)
        onPadFxChanged (selectedPad, (float) driveKnob.getValue(), (float) revKnob.getValue(), (float) dlyKnob.getValue());
}

void DrumsPanel::sendSwitches()
{
    if (onPadSwitchesChanged)
        onPadSwitchesChanged (selectedPad, compButton.getToggleState(), eqButton.getToggleState(), satButton.getToggleState());
}

void DrumsPanel::padClicked (int pad, bool right)
{
    // `selectedPad` is set before selectPad and the callbacks, so anything they do reads the new
    // pad. This method does not reload the knobs; the inspector must be loaded for the new pad
    // (for example via showSelectedPadRecord) before the next knob move.
    selectedPad = pad;
    selectPad (pad);
    if (onPadSelected)
        onPadSelected (pad);
    // A right click only selects the pad (the pad widget shows its menu). A left click also plays
    // the pad at a fixed velocity of 0.8.
    if (! right && onPadTriggered)
        onPadTriggered (pad, 0.8f);
}

void DrumsPanel::kitChosen()
{
    const int id = kitSelector.getSelectedId();
    // ID 1 (placeholder), 0 (nothing selected) and any ID past the list are ignored. Otherwise ID
    // 4, for example, maps to kitList[2].
    if (id < 2 || (size_t) (id - 2) >= kitList.size())
        return;
    const auto& kit = kitList[(size_t) (id - 2)];
    kitNameLabel.setText (displayKitName (juce::String::fromUTF8 (kit.name.c_str())), juce::dontSendNotification);
    // Recording the folder lets a later selectShownKit, after setKitList rebuilds the items,
    // select this entry again.
    shownKitFolder = kit.kitFile.getParentDirectory();
    if (onKitSelected)
        onKitSelected (kit.kitFile);
}

void DrumsPanel::setKitList (const std::vector<KitInfo>& kits)
{
    kitList = kits;
    // Clearing without notification keeps kitChosen from firing while the items are rebuilt.
    kitSelector.clear (juce::dontSendNotification);
    kitSelector.addItem ("SELECT KIT...", 1);
    bool headed = false;
    for (size_t i = 0; i < kitList.size(); ++i)
    {
        // The heading is inserted once, just before the first importable entry. List order alone
        // decides which entries fall below it.
        if (kitList[i].importable && ! headed)
        {
            kitSelector.addSectionHeading ("IMPORT (HYDROGEN, SFZ)");
            headed = true;
        }
        // The ID is i + 2, so the item index and the `kitList` index stay in step with kitChosen's
        // lookup.
        kitSelector.addItem (juce::String::fromUTF8 (kitList[i].name.c_str()), (int) i + 2);
    }
    selectShownKit();
}

void DrumsPanel::selectShownKit()
{
    int id = 1; // "SELECT KIT..." while the kit is none of the installed ones
    // With no folder (an untitled kit) the loop does not run and the placeholder stays selected.
    // The loop does not stop at a match, so the last matching installed kit wins, and importable
    // entries are never matched.
    for (size_t i = 0; i < kitList.size() && shownKitFolder != juce::File(); ++i)
        if (! kitList[i].importable && kitList[i].kitFile.getParentDirectory() == shownKitFolder)
            id = (int) i + 2;
    kitSelector.setSelectedId (id, juce::dontSendNotification);
}

void DrumsPanel::setPadSampleName (int pad, const juce::String& name)
{
    // Pads outside 0..15 are ignored, here and in the other per-pad setters.
    if (pad < 0 || pad >= 16)
        return;
    grid.getPad (pad).sampleName = name;
    grid.getPad (pad).repaint();
    // Refreshes the inspector title when the renamed pad is the selected one.
    if (pad == selectedPad)
        selectPad (pad);
}

void DrumsPanel::setPadLayerCount (int pad, int layers)
{
    // An unchanged count returns early, so repeated refreshes cost no repaint.
    if (pad < 0 || pad >= 16 || grid.getPad (pad).layerCount == layers)
        return;
    grid.getPad (pad).layerCount = layers;
    grid.getPad (pad).repaint();
}

void DrumsPanel::setPadInfo (int pad, const PadDisplayInfo& info)
{
    if (pad < 0 || pad >= 16)
        return;
    auto& w = grid.getPad (pad);
    w.info = info;
    // Toggle states are set without notification, so a pushed state does not fire the pad's
    // onMuteChanged or onSoloChanged back to the owner.
    w.muteButton.setToggleState (info.muted, juce::dontSendNotification);
    w.soloButton.setToggleState (info.soloed, juce::dontSendNotification);
    w.repaint();
}

void DrumsPanel::refreshFromKit (const DrumKit& kit)
{
    for (int i = 0; i < 16; ++i)
    {
        const auto& pad = kit.getPad (i);
        const auto params = pad.getParams();
        // "---" is shown when the pad has no sample, or when its first sample's file is not on
        // disk.
        juce::String shown = "---";
        if (pad.getSampleCount() > 0)
        {
            const auto file = pad.getSampleFile (0);
            if (file.existsAsFile())
                shown = file.getFileNameWithoutExtension();
        }
        const auto missing = pad.getMissingFiles();
        // The first missing file, if any, is stored on the pad for its "Locate..." item; none
        // clears it.
        grid.getPad (i).missingFile = missing.empty() ? juce::File() : missing.front();
        // A missing-file name is shown only when nothing is loaded. For example, an empty pad
        // whose list of missing files starts with kick.wav reads "kick (missing)".
        if (pad.getSampleCount() == 0 && ! missing.empty())
            shown = missing.front().getFileNameWithoutExtension() + " (missing)";
        setPadSampleName (i, shown);
        setPadLayerCount (i, pad.getLayerCount());
        // Name and abbreviation return to the pad's defaults, while mute, solo and mono come from
        // the record. Mono means a polyphony of exactly 1.
        auto info = defaultDisplay (i);
        info.muted = params.muted;
        info.soloed = params.soloed;
        info.mono = params.polyphony == 1;
        setPadInfo (i, info);
    }
    showSelectedPadRecord (kit);

    // The kit the pads now hold: its entry in the selector and its name in the label.
    shownKitFolder = kit.getFolder();
    // An untitled kit, with no folder, clears the label instead of showing a name.
    kitNameLabel.setText (shownKitFolder != juce::File() ? displayKitName (juce::String::fromUTF8 (kit.getName().c_str())) : juce::String(),
                          juce::dontSendNotification);
    selectShownKit();
}

void DrumsPanel::showSelectedPadRecord (const DrumKit& kit)
{
    // A selected pad outside 0..15 leaves the inspector as it is.
    if (selectedPad < 0 || selectedPad >= 16)
        return;
    const auto p = kit.getPad (selectedPad).getParams();
    showPadParams (p.volume, p.pan, p.tune, p.decay);
    showPadFx (p.saturation.drive, p.sendA, p.sendB, p.compressor.enabled, p.eq.enabled, p.saturation.enabled);
    showChokeGroup (p.chokeGroup);
    showPadOutput (p.output);
}

void DrumsPanel::flashPad (int pad, float velocity)
{
    if (pad < 0 || pad >= 16)
        return;
    // The last velocity and a running count are kept per pad. Only this method writes them, and
    // nothing in this file resets them.
    lastFlash[(size_t) pad] = velocity;
    ++flashCount[(size_t) pad];
    grid.getPad (pad).flashPad (velocity);
}

float DrumsPanel::getLastFlash (int pad) const
{
    return pad >= 0 && pad < 16 ? lastFlash[(size_t) pad] : 0.0f;
}

int DrumsPanel::getFlashCount (int pad) const
{
    return pad >= 0 && pad < 16 ? flashCount[(size_t) pad] : 0;
}

void DrumsPanel::showPadParams (float volume, float pan, float tune, float decay)
{
    volKnob.setValue (volume, juce::dontSendNotification);
    panKnob.setValue (pan, juce::dontSendNotification);
    tuneKnob.setValue (tune, juce::dontSendNotification);
    decayKnob.setValue (decay, juce::dontSendNotification);
}

void DrumsPanel::showPadFx (float drive, float sendA, float sendB, bool compressor, bool eq, bool saturation)
{
    driveKnob.setValue (drive, juce::dontSendNotification);
    revKnob.setValue (sendA, juce::dontSendNotification);
    dlyKnob.setValue (sendB, juce::dontSendNotification);
    compButton.setToggleState (compressor, juce::dontSendNotification);
    eqButton.setToggleState (eq, juce::dontSendNotification);
    satButton.setToggleState (saturation, juce::dontSendNotification);
}

void DrumsPanel::showChokeGroup (int group)
{
    // Groups are clamped to 0..8 before the +1 ID offset: group 12 shows "8" and -1 shows "OFF".
    chokeSelector.setSelectedId (juce::jlimit (0, 8, group) + 1, juce::dontSendNotification);
}

void DrumsPanel::showPadOutput (int output) { outputSelector.showOutput (output); }

void DrumsPanel::setBusKnobs (float size, float reverbMix, float time, float delayMix)
{
    sizeKnob.setValue (size, juce::dontSendNotification);
    rmixKnob.setValue (reverbMix, juce::dontSendNotification);
    timeKnob.setValue (time, juce::dontSendNotification);
    dmixKnob.setValue (delayMix, juce::dontSendNotification);
}

void DrumsPanel::selectPad (int pad)
{
    if (pad < 0 || pad >= 16)
        return;
    const auto& name = grid.getPad (pad).sampleName;
    // The title falls back to the 1-based pad number when no sample name is set, so pad 0 reads
    // "PAD 1".
    inspectorTitle.setText (name.isNotEmpty() ? name : "PAD " + juce::String (pad + 1), juce::dontSendNotification);
    repaint();
}

void DrumsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The toolbar is laid out from the right edge with fixed offsets. At w = 800, the kit selector
    // is 544 wide and the name label starts at x 562; the selector's width never goes below 0.
    kitSelector.setBounds (10, 4, juce::jmax (0, w - 256), 28);
    kitNameLabel.setBounds (w - 238, 4, 62, 28);
    newButton.setBounds (w - 162, 4, 38, 28);
    saveButton.setBounds (w - 118, 4, 58, 28);
    loadButton.setBounds (w - 54, 4, 44, 28);

    // `g` is the top of the 130-pixel inspector strip, the same line paint() uses as `top`.
    const int g = h - 130;
    inspectorTitle.setBounds (12, g + 23, 120, 22);
    KnobSlider* padKnobs[] = { &volKnob, &panKnob, &tuneKnob, &decayKnob };
    juce::Label* padCaptions[] = { &volLabel, &panLabel, &tuneLabel, &decayLabel };
    for (int i = 0; i < 4; ++i)
    {
        // The pad knobs sit right-aligned 44 pixels apart: at w = 800 they start at x 559, 603,
        // 647 and 691. Each caption is 5 pixels left of its knob and 10 pixels wider, so it is
        // centred on it.
        padKnobs[i]->setBounds (w - 241 + 44 * i, g + 4, 34, 47);
        padCaptions[i]->setBounds (w - 246 + 44 * i, g + 53, 44, 10);
    }
    outputLabel.setBounds (w - 342, g + 4, 84, 10);
    outputSelector.setBounds (w - 342, g + 18, 84, 22);
    chokeLabel.setBounds (w - 62, g + 4, 50, 10);
    chokeSelector.setBounds (w - 62, g + 18, 50, 22);
    compButton.setBounds (w - 58, g + 68, 42, 17);
    eqButton.setBounds (w - 58, g + 87, 42, 17);
    satButton.setBounds (w - 58, g + 106, 42, 17);

    KnobSlider* rowKnobs[] = { &driveKnob, &revKnob, &dlyKnob, &sizeKnob, &rmixKnob, &timeKnob, &dmixKnob };
    juce::Label* rowCaptions[] = { &driveLabel, &revLabel, &dlyLabel, &sizeLabel, &rmixLabel, &timeLabel, &dmixLabel };
    // The FX row is right-aligned only when the panel is wider than 390 pixels. At w = 800 it
    // starts at x 427 and DMIX lands at 691; a narrower panel pins the row to x 17.
    const bool wide = w - 378 > 12;
    for (int i = 0; i < 7; ++i)
    {
        rowKnobs[i]->setBounds ((wide ? w - 373 : 17) + 44 * i, g + 66, 34, 47);
        rowCaptions[i]->setBounds ((wide ? w - 378 : 12) + 44 * i, g + 115, 44, 10);
    }

    // The grid fills the space between the 36-pixel toolbar and the inspector strip, and never
    // gets a negative height.
    grid.setBounds (0, 36, w, juce::jmax (0, g - 36));
}

void DrumsPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int top = h - 130;
    // Paints the toolbar band (0..36) and the inspector band (from h − 130), matching the areas
    // resized() gives the controls.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0F0808), 0.0f, 0.0f, juce::Colour (0xFF0C0808), (float) w, 0.0f, false));
    g.fillRect (0, 0, w, 36);
    g.setColour (juce::Colour (0xFF08060A));
    g.fillRect (0, top, w, 130);
    g.setColour (juce::Colour (0xFF5D1ABB).withAlpha (0.35f));
    // The toolbar's lower edge is two lines, at y 35 and 36. The last line marks the panel's right
    // edge.
    g.drawHorizontalLine (35, 0.0f, (float) w);
    g.setColour (juce::Colour (0xFF130A20));
    g.drawHorizontalLine (36, 0.0f, (float) w);
    g.setColour (juce::Colour (0xFF0F0808));
    g.drawHorizontalLine (top, 0.0f, (float) w);
    g.setColour (juce::Colour (0xFF130A20));
    g.drawVerticalLine (w - 1, 0.0f, (float) h);
}
} // namespace qora
