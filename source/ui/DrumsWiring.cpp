// The drums panel's connection to the drum engine, its kit and the kit dialogs.

#include "MainComponent.h"

#include "engine/drums/KitImport.h"
#include "engine/drums/KitScanner.h"
#include "engine/drums/PadFields.h"
#include "plugin/QoraPlugin.h"
#include "plugin/Relocation.h"

#include <thread>

namespace qora
{
namespace
{
    using Safe = juce::Component::SafePointer<MainComponent>;

    // Clamps a panel value to the spec's range and returns it as float, so the engine only
    // receives values inside each field's range.
    float clamped (const values::ValueSpec& spec, float v) { return (float) values::clamp (spec, v); }
} // namespace

void MainComponent::wireDrums()
{
    auto& panel = mainArea.drumsPanel;
    auto& kit = processor.drumEngine.kit;

    // Reads the pad's params, lets change edit the copy and writes the whole struct back in one
    // setParams. An out-of-range pad index does nothing.
    const auto editPad = [&kit] (int pad, const std::function<void (PadParams&)>& change) {
        if (pad < 0 || pad >= DrumKit::numPads)
            return;
        auto params = kit.getPad (pad).getParams();
        change (params);
        kit.getPad (pad).setParams (params);
    };

    // Built once and copied into every pad's audioTypes.
    const AudioFileTypes padTypes (kit.getFormatManager()); // what the pads' loader decodes
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        panel.getPad (pad).audioTypes = padTypes;
    panel.onSampleDropped = [this] (int pad, const juce::File& file) { loadSampleInBackground (pad, file); };
    // The pad index is ignored; relocation works from the missing file itself.
    panel.onLocate = [this] (int, const juce::File& missing, const juce::File& found) { locateMissing (missing, found); };

    panel.onSliceDropped = [this] (int pad, int slice) {
        // Called on the loader thread: the label goes to the panel through the message thread.
        processor.renderSliceToPad (pad, slice, [safe = Safe (this), pad] (juce::String label) { postPadName (safe, pad, label); });
    };

    // The three values are clamped to their own field specs and written in a single edit.
    panel.onPadFxChanged = [editPad] (int pad, float drive, float a, float b) {
        editPad (pad, [&] (PadParams& p) {
            p.saturation.drive = clamped (padFields::satDrive.spec, drive);
            p.sendA = clamped (padFields::sendA.spec, a);
            p.sendB = clamped (padFields::sendB.spec, b);
        });
    };
    panel.onPadSwitchesChanged = [editPad] (int pad, bool c, bool e, bool s) {
        editPad (pad, [&] (PadParams& p) {
            p.compressor.enabled = c;
            p.eq.enabled = e;
            p.saturation.enabled = s;
        });
    };
    // Bus values go straight to the engine's atomic members, clamped to the busFields specs; no
    // pad is involved.
    panel.onReverbChanged = [this] (float size, float mix) {
        processor.drumEngine.rvSize.store (clamped (busFields::rvSize.spec, size));
        processor.drumEngine.rvMix.store (clamped (busFields::rvMix.spec, mix));
    };
    panel.onDelayChanged = [this] (float time, float mix) {
        processor.drumEngine.dlyTime.store (clamped (busFields::dlyTime.spec, time));
        processor.drumEngine.dlyMix.store (clamped (busFields::dlyMix.spec, mix));
    };
    panel.onPadTriggered = [this] (int pad, float velocity) {
        processor.drumEngine.queueTrigger (pad, velocity); // lock-free hand-over to the audio thread
    };
    // Shows the selected pad's stored values on the panel; it only reads the kit.
    panel.onPadSelected = [this, &kit] (int pad) {
        if (pad < 0 || pad >= DrumKit::numPads)
            return;
        const auto p = kit.getPad (pad).getParams();
        auto& drums = mainArea.drumsPanel;
        drums.showPadParams (p.volume, p.pan, p.tune, p.decay);
        drums.showPadFx (p.saturation.drive, p.sendA, p.sendB, p.compressor.enabled, p.eq.enabled, p.saturation.enabled);
        drums.showChokeGroup (p.chokeGroup);
    };
    panel.onPadParamsChanged = [editPad] (int pad, float v, float pan, float t, float d) {
        editPad (pad, [&] (PadParams& p) {
            p.volume = clamped (padFields::volume.spec, v);
            p.pan = clamped (padFields::pan.spec, pan);
            p.tune = clamped (padFields::tune.spec, t);
            p.decay = clamped (padFields::decay.spec, d); // 0 = OFF, no forced decay
        });
    };
    panel.onClearSample = [this, &kit] (int pad) {
        if (pad < 0 || pad >= DrumKit::numPads)
            return;
        kit.getPad (pad).clearSamples();
        postPadName (Safe (this), pad, {});
    };
    panel.onClearAllSamples = [this] { confirmClearAllSamples(); };
    panel.onMuteChanged = [editPad] (int pad, bool m) { editPad (pad, [&] (PadParams& p) { p.muted = m; }); };
    panel.onSoloChanged = [editPad] (int pad, bool s) { editPad (pad, [&] (PadParams& p) { p.soloed = s; }); };
    // Mono maps to a polyphony of 1, and off maps to 0.
    panel.onMonoChanged = [editPad] (int pad, bool mono) { editPad (pad, [&] (PadParams& p) { p.polyphony = mono ? 1 : 0; }); };
    panel.onChokeChanged = [editPad] (int pad, int group) { editPad (pad, [&] (PadParams& p) {
            p.chokeGroup = values::clampInt (padFields::chokeGroup.spec, group);
        }); };
    panel.onPadOutputChanged = [editPad] (int pad, int output) { editPad (pad, [&] (PadParams& p) {
            p.output = values::clampInt (padFields::output.spec, output);
        }); };
    // eachOwn routes pad n to output n + 1 (pad 0 to output 1, pad 1 to output 2). Otherwise every
    // pad goes to OutputBuses::main. The panel then reshows the selected pad's record.
    panel.onRouteAllPads = [this, editPad] (bool eachOwn) {
        for (int pad = 0; pad < DrumKit::numPads; ++pad)
            editPad (pad, [&] (PadParams& p) { p.output = eachOwn ? pad + 1 : OutputBuses::main; });
        mainArea.drumsPanel.showSelectedPadRecord (processor.drumEngine.kit);
    };
    // Copies the whole PadParams; clipboardValid keeps canPaste and onPastePad inert until the
    // first copy.
    panel.onCopyPad = [this, &kit] (int pad) {
        if (pad < 0 || pad >= DrumKit::numPads)
            return;
        clipboard = kit.getPad (pad).getParams();
        clipboardValid = true;
    };
    panel.onPastePad = [this, &kit] (int pad) {
        if (! clipboardValid || pad < 0 || pad >= DrumKit::numPads)
            return;
        const auto own = kit.getPad (pad).getParams();
        auto pasted = clipboard;
        // The target keeps its own name, MIDI note and colour; every other setting comes from the
        // clipboard.
        pasted.name = own.name;
        pasted.midiNote = own.midiNote;
        pasted.colour = own.colour;
        kit.getPad (pad).setParams (pasted);
        // The panel refresh is posted to the message queue and skipped if the editor has closed by
        // then.
        juce::MessageManager::callAsync ([safe = Safe (this)] {
            if (safe != nullptr)
                safe->mainArea.drumsPanel.refreshFromKit (safe->processor.drumEngine.kit);
        });
    };
    panel.canPaste = [this] { return clipboardValid; };
    panel.onNewKit = [this] { confirmNewKit(); };
    panel.onSaveKit = [this] { openPanelKitSaveChooser(); };
    panel.onLoadKit = [this] { openPanelKitLoadChooser(); };
    panel.onKitSelected = [this] (const juce::File& kitFile) { loadKitInBackground (kitFile); };
}

void MainComponent::startDrumsPanel()
{
    auto& engine = processor.drumEngine;
    // The bus knobs and pads are shown at once; the kit library scan is posted, so it runs after
    // this call returns.
    mainArea.drumsPanel.setBusKnobs (engine.rvSize.load(), engine.rvMix.load(), engine.dlyTime.load(), engine.dlyMix.load());
    mainArea.drumsPanel.refreshFromKit (engine.kit);
    juce::MessageManager::callAsync ([safe = Safe (this)] {
        if (safe != nullptr)
            safe->mainArea.drumsPanel.setKitList (scanKitLibrary());
    });
}

std::vector<KitInfo> MainComponent::scanKitLibrary()
{
    // Our own kits first, then the kits in other formats that choosing imports.
    const KitScanner scanner;
    // The scanner is local, so each call scans the library anew.
    auto kits = scanner.scan();
    for (auto& k : scanner.scanImportable())
        kits.push_back (std::move (k));
    return kits;
}

void MainComponent::postPadName (juce::Component::SafePointer<MainComponent> safe, int pad, juce::String name)
{
    // Callable from any thread: the update is posted to the message thread and dropped if the
    // editor is gone.
    juce::MessageManager::callAsync ([safe, pad, name] {
        if (safe != nullptr)
        {
            safe->mainArea.drumsPanel.setPadSampleName (pad, name);
            safe->mainArea.drumsPanel.setPadLayerCount (pad, 0); // one sample without a velocity range, or none
        }
    });
}

void MainComponent::loadSampleInBackground (int pad, const juce::File& file)
{
    // Each loader runs one load and, when it worked, posts the pad's new name back (in the order
    // the pad really changed); the SafePointer covers a closed editor. A file that cannot be
    // read leaves the pad and its name as they were. The processor counts its loaders and waits
    // for them before the kit goes.
    auto& kit = processor.drumEngine.kit;
    processor.padLoads.launch ([&kit, pad, file, safe = Safe (this)] {
        // The callback only posts, so the name reaches the panel on the message thread.
        kit.loadSampleInOrder (pad, file, [&] { postPadName (safe, pad, file.getFileNameWithoutExtension()); });
    });
}

void MainComponent::loadKitInBackground (const juce::File& kitFile)
{
    auto& kit = processor.drumEngine.kit;
    // Whether to import is decided before launch. The loader thread then imports if needed, loads
    // the kit and posts the panel refresh.
    const bool import = kitImport::isImportable (kitFile);
    processor.padLoads.launch ([&kit, kitFile, import, safe = Safe (this)] {
        auto file = kitFile;
        if (import)
        {
            // A Hydrogen kit or an SFZ file becomes a kit folder in the user's library first.
            const auto result = kitImport::importIntoLibrary (kitFile);
            // On a failed import the kit is left as it was, and the error is shown on the message
            // thread.
            if (! result.ok)
            {
                juce::MessageManager::callAsync ([safe, kitFile, error = juce::String (result.error)] {
                    if (safe != nullptr)
                        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                          .withTitle ("Import failed")
                                                          .withMessage ("\"" + kitFile.getFileName() + "\" could not be imported:\n" + error)
                                                          .withButton ("OK")
                                                          .withAssociatedComponent (safe.getComponent()),
                                                      nullptr);
                });
                return;
            }
            // From here on, the imported kit's file in the library is loaded in place of the
            // chosen one.
            file = result.kitFile;
        }
        kit.load (file);
        // import is captured so that only an imported kit rescans the library and refreshes the
        // whole panel. A plain load updates just the sample names and the selected record.
        juce::MessageManager::callAsync ([safe, import] {
            if (safe == nullptr)
                return;
            safe->refreshDrumSampleNames();
            if (import) // the new kit joins the list and is shown as the current one
            {
                safe->mainArea.drumsPanel.setKitList (scanKitLibrary());
                safe->mainArea.drumsPanel.refreshFromKit (safe->processor.drumEngine.kit);
            }
        });
    });
}

void MainComponent::refreshDrumSampleNames()
{
    auto& kit = processor.drumEngine.kit;
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
    {
        const auto& p = kit.getPad (pad);
        // A pad without a sample shows an empty name; otherwise its first sample's name is decoded
        // as UTF-8.
        mainArea.drumsPanel.setPadSampleName (pad, p.hasSample() ? juce::String::fromUTF8 (p.getSampleName (0).c_str()) : juce::String());
        mainArea.drumsPanel.setPadLayerCount (pad, p.getLayerCount());
    }
    mainArea.drumsPanel.showSelectedPadRecord (kit); // a loaded kit brings new records too
}

void MainComponent::confirmNewKit()
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Create new kit?")
                       .withMessage ("This will clear all 16 pads (samples and parameters).\nUndo brings them back.")
                       .withButton ("Create new kit")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    // Only result 1, the "Create new kit" button, creates the kit; Cancel or a closed editor does
    // nothing.
    juce::AlertWindow::showAsync (options, [safe = Safe (this)] (int result) {
        if (safe != nullptr && result == 1)
            safe->createNewKit();
    });
}

void MainComponent::createNewKit()
{
    auto& kit = processor.drumEngine.kit;
    kit.newKit();
    kit.assignDefaultNotes();
    // The panel's names are cleared directly rather than read back from the kit.
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        mainArea.drumsPanel.setPadSampleName (pad, {});
    mainArea.drumsPanel.showSelectedPadRecord (kit);
}

void MainComponent::confirmClearAllSamples()
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Clear all samples?")
                       .withMessage ("This will remove the samples of all 16 pads.\nPad settings are kept.")
                       .withButton ("Clear all samples")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [safe = Safe (this)] (int result) {
        if (safe != nullptr && result == 1)
            safe->clearAllSamples();
    });
}

void MainComponent::clearAllSamples()
{
    auto& kit = processor.drumEngine.kit;
    // Only samples are removed; each pad's PadParams stay as they are, as the confirmation text
    // promises.
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
    {
        kit.getPad (pad).clearSamples();
        mainArea.drumsPanel.setPadSampleName (pad, {});
    }
}

void MainComponent::openPanelKitSaveChooser()
{
    // The chooser is stored in fileChooser so it stays alive while the asynchronous dialog is
    // open; a new chooser replaces any earlier one.
    fileChooser = std::make_unique<juce::FileChooser> ("Save Kit \xe2\x80\x94 choose folder",
                                                       juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "", true);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = Safe (this)] (const juce::FileChooser& chooser) {
                                  const auto folder = chooser.getResult();
                                  // An empty result means the dialog was dismissed without a
                                  // folder.
                                  if (safe != nullptr && folder != juce::File())
                                      safe->saveKitAsking (folder, [safe, folder] {
                                          if (safe != nullptr)
                                              safe->processor.drumEngine.kit.save (folder, "My Kit");
                                      });
                              });
}

void MainComponent::openPanelKitLoadChooser()
{
    // Offers .json, .xml and .sfz files; loadKitInBackground decides whether the chosen file needs
    // importing.
    fileChooser = std::make_unique<juce::FileChooser> ("Load Kit", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                       "*.json;*.xml;*.sfz", true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = Safe (this)] (const juce::FileChooser& chooser) {
                                  const auto file = chooser.getResult();
                                  if (safe == nullptr || ! file.existsAsFile())
                                      return;
                                  safe->loadKitInBackground (file); // decoding never blocks the editor
                              });
}

void MainComponent::locateMissing (const juce::File& missing, const juce::File& found)
{
    // One located file also resolves the other missing files of its old folder.
    relocation::locate (processor, missing, found);
    // The whole editor is then refreshed from the processor, since more than one pad can change.
    showProcessorState();
}

void MainComponent::saveKitAsking (const juce::File& folder, std::function<void()> save)
{
    // Runs save at once when the folder holds no kit.json; otherwise it runs only after the user
    // picks Replace.
    const auto existing = folder.getChildFile ("kit.json");
    if (! existing.existsAsFile())
    {
        save();
        return;
    }
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Replace kit?")
                                      .withMessage ("\"" + folder.getFileName() + "\" already holds a kit. Replace its kit.json?")
                                      .withButton ("Replace")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [save = std::move (save)] (int result) {
                                      if (result == 1)
                                          save();
                                  });
}

void MainComponent::saveKitFromHeader (const juce::File& folder)
{
    // Unlike the panel's save, this one creates the folder, names the kit after it and never asks
    // before replacing. A folder that cannot be created ends it silently, and the confirmation
    // appears only when the written file exists.
    if (! folder.createDirectory())
        return;
    const auto written = processor.drumEngine.kit.save (folder, folder.getFileName().toStdString());
    if (written.existsAsFile())
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("Kit saved")
                                          .withMessage ("Saved to:\n" + folder.getFullPathName())
                                          .withButton ("OK")
                                          .withAssociatedComponent (this),
                                      nullptr);
}
} // namespace qora
