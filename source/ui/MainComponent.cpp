#include "MainComponent.h"
#include "engine/shared/ProductPlaces.h"

#include "plugin/QoraPlugin.h"

#include <cmath>

namespace qora
{
namespace
{
    constexpr const char* playKeys = "1234qwerasdfzxcv";
}

MainComponent::MainComponent (QoraPlugin& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (header);
    addAndMakeVisible (mainArea);
    addChildComponent (infoOverlay);

    infoOverlay.onClose = [] {};
    infoOverlay.onPluginTour = [this] { startMainTour(); };
    infoOverlay.onAboutTour = [this] { startAboutTour(); };
    infoOverlay.onUpdate = [this] { checkForUpdate(); };

    addChildComponent (tourOverlay);
    tourOverlay.setBounds (getLocalBounds());

    header.onRouteChanged = [this] (int route) {
        setRoute (route != 0 ? 1 : 0);
        // Give the editor the keyboard back after a click on a header button.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->grabKeyboardFocus();
        });
    };
    header.onSave = [this] { openKitSaveChooser(); };
    header.onLogoClicked = [this] { infoOverlay.show(); };

    wireSlicer();
    wireDrums();
    wireHostParameters();

    startDrumsPanel();
    // A new editor shows what the processor is actually doing: the route (so the header never
    // says DRUMS while notes go to the slicer), the pads and inspector, the loop and its switches.
    showProcessorState();

    if (! processor.tourSeen.load() && ! tourMarkerFile().existsAsFile())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->startMainTour();
        });
    }

    setSize (defaultWidth, defaultHeight);
    setResizable (true, true);
    setResizeLimits (960, 480, 2440, 1240);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) defaultWidth / (double) defaultHeight);

    processor.history.rebase(); // edits made from here on can be taken back
    startTimerHz (30);
    setWantsKeyboardFocus (true);
}

MainComponent::~MainComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
    fileChooser.reset();
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff070608)); }

void MainComponent::resized()
{
    auto area = getLocalBounds();
    header.setBounds (area.removeFromTop (juce::jmin (headerHeight, area.getHeight())));
    mainArea.setBounds (area);
    infoOverlay.setBounds (getLocalBounds());
    tourOverlay.setBounds (getLocalBounds());
}

void MainComponent::setRoute (int route)
{
    mainArea.keyboardRoute = route;
    header.setRoute (route);
    processor.slicerOwnsKeyboard.store (route, std::memory_order_relaxed);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Ctrl+Z / Ctrl+Shift+Z (Cmd on macOS) take back and put back our own edits; with nothing
    // to take back the keys go on to the host.
    const auto mods = key.getModifiers();
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (mods.isCommandDown() && ! mods.isAltDown() && letter == 'Z')
        return undoRedo (mods.isShiftDown());
    if (mods.isCommandDown() && ! mods.isAltDown() && ! mods.isShiftDown() && letter == 'Y')
        return undoRedo (true);

    // Keys with Ctrl, Alt or Cmd are the host's shortcuts (save, undo, transport...): leave them.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        setRoute (mainArea.keyboardRoute == 0 ? 1 : 0);
        return true;
    }

    auto c = key.getTextCharacter();
    if (c == 0)
        c = (juce::juce_wchar) key.getKeyCode();
    c = juce::CharacterFunctions::toLowerCase (c);
    if (c == 0)
        return false;
    const int index = juce::String (playKeys).indexOfChar (c);
    if (index < 0)
        return false;

    if (mainArea.keyboardRoute == 1)
    {
        processor.slicePlayer.noteOn (index, keyboardVelocity); // lock-free queue, drained per block
    }
    else
    {
        processor.drumEngine.queueTrigger (index, keyboardVelocity); // lock-free hand-over to the audio thread
        mainArea.drumsPanel.flashPad (index, keyboardVelocity);
    }
    return true;
}

void MainComponent::timerCallback()
{
    // 1. Synchronise the slicer panel with the model, and show the slicer's background job.
    mainArea.slicerPanel.refresh (processor.slicer);
    const auto job = processor.slicerJobs.status();
    mainArea.slicerPanel.waveform.setProgress (job.label, job.fraction);

    // 2. A state restore refreshes both panels, once.
    if (processor.stateRestored.exchange (false))
        showProcessorState();

    // 3. The host sample rate on the about page (repainted only when it changed).
    if (const double rate = processor.getSampleRate(); rate != infoOverlay.sampleRate)
    {
        infoOverlay.sampleRate = rate;
        infoOverlay.repaint();
    }

    // 4. Pad hits from the audio thread, each taken once.
    for (int pad = 0; pad < DrumEngine::numPads; ++pad)
        if (const float velocity = processor.drumEngine.takeLastVelocity (pad); velocity > 0.0f)
            mainArea.drumsPanel.flashPad (pad, velocity);

    // 5. The last triggered slice.
    if (const int slice = processor.slicePlayer.takeLastTriggered(); slice >= 0)
        mainArea.slicerPanel.showTriggered (slice);

    // 6. Values a host changed show on the controls, and the outputs it has enabled on the OUT choices.
    showHostChanges();
    std::array<bool, OutputBuses::numBuses> enabled {};
    for (int output = 0; output < OutputBuses::numBuses; ++output)
        enabled[(size_t) output] = processor.isOutputEnabled (output);
    mainArea.drumsPanel.outputSelector.setEnabledOutputs (enabled);
    mainArea.slicerPanel.outputSelector.setEnabledOutputs (enabled);

    // 7. An edit that has ended becomes one undo step (a few times a second is enough).
    if (++ticksSinceCommit >= 3)
        commitEdit();

    // BPM SYNC follows the host tempo in the processor (its watcher), with or without an editor.
}

void MainComponent::showProcessorState()
{
    setRoute (processor.slicerOwnsKeyboard.load (std::memory_order_relaxed) != 0 ? 1 : 0);
    const auto& engine = processor.drumEngine;
    mainArea.drumsPanel.setBusKnobs (engine.rvSize.load(), engine.rvMix.load(), engine.dlyTime.load(), engine.dlyMix.load());
    mainArea.drumsPanel.refreshFromKit (engine.kit);

    auto& slicerPanel = mainArea.slicerPanel;
    if (processor.slicer.getFile() != juce::File())
        slicerPanel.setFileName (processor.slicer.getFile());
    else if (const auto missing = processor.getMissingLoop())
        slicerPanel.setMissingFileName (juce::String::fromUTF8 (missing->file.c_str()));
    else
        slicerPanel.clearFileName();
    slicerPanel.setNoOverlapShown (processor.slicePlayer.noOverlap.load());
    slicerPanel.outputSelector.showOutput (processor.slicePlayer.output.load());
    slicerPanel.setGrooveShown (processor.slicePlayer.sequencer.grooveOn.load());
    slicerPanel.setPlayShown (processor.slicePlayer.sequencer.isPlaying());
}

void MainComponent::requestStretch (double bpm)
{
    ++stretchRequests;
    processor.requestStretch (bpm); // wakes the stretch worker; never waits
}

// startMainTour, startAboutTour and checkForUpdate live in Tours.cpp.

juce::File MainComponent::tourMarkerFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QORA")
        .getChildFile ("morva_tour_seen");
}

void MainComponent::openKitSaveChooser()
{
    const auto start = product::kitLibrary(); // where the kit list finds it again
    fileChooser = std::make_unique<juce::FileChooser> ("Save kit as folder", start, "", true);
    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                      | juce::FileBrowserComponent::warnAboutOverwriting;
    fileChooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser) {
        if (safe == nullptr)
            return;
        const auto folder = chooser.getResult();
        if (folder != juce::File())
            safe->saveKitAsking (folder, [safe, folder] {
                if (safe != nullptr)
                    safe->saveKitFromHeader (folder);
            });
    });
}

// wireDrums lives in DrumsWiring.cpp, wireSlicer lives in SlicerWiring.cpp.
} // namespace qora
