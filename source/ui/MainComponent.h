#pragma once

#include "Header.h"
#include "InfoOverlay.h"
#include "MainArea.h"
#include "QoraLookAndFeel.h"
#include "TourOverlay.h"
#include "UpdateCheck.h"

#include "engine/drums/KitInfo.h"
#include "engine/drums/PadParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qora
{
class QoraPlugin;

/**
    The plug-in window: owns every visible component, wires the panels to the processor, plays
    the drum pads or the slices from the computer keyboard, and polls the processor 30 times a
    second for what the audio thread produced. Everything here runs on the message thread; values
    from the audio thread are taken by atomic exchange.
*/
class MainComponent : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer,
                      private juce::Timer
{
public:
    /** The kit selector's list: installed kits, then the importable ones. */
    static std::vector<KitInfo> scanKitLibrary();
    explicit MainComponent (QoraPlugin& processor);
    ~MainComponent() override;

    static constexpr int defaultWidth = 1220;
    static constexpr int defaultHeight = 620;
    static constexpr int headerHeight = 56;
    static constexpr float keyboardVelocity = 0.85f;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The 30 Hz poll; public so that tests can run a tick without waiting for the timer. */
    void timerCallback() override;

    /** Starts the fifteen-step tour of the editor; its end marks the tour as seen. */
    void startMainTour();
    /** Opens the about page (if needed) and runs its four-step tour on top of it. */
    void startAboutTour();
    /** Starts a user-asked update check on its own thread and returns at once; closing the
        editor cancels it. */
    void checkForUpdate();
    /** The update checks this editor started (tests). */
    const UpdateChecks& getUpdateChecks() const { return updateChecks; }

    /** The file whose existence means the first-run tour was shown on this machine. */
    static juce::File tourMarkerFile();

    Header& getHeader() { return header; }
    MainArea& getMainArea() { return mainArea; }
    InfoOverlay& getInfoOverlay() { return infoOverlay; }
    TourOverlay& getTourOverlay() { return tourOverlay; }
    /** How often the main tour was started in this editor. */
    int getMainTourStarts() const { return mainTourStarts; }
    juce::FileChooser* getFileChooser() const { return fileChooser.get(); }
    /** How many re-stretch requests this editor made (BPM SYNC switched on, tempo detected). */
    int getStretchRequests() const { return stretchRequests; }

    /** The drums pad clipboard (copy / paste of pad settings). */
    bool isClipboardValid() const { return clipboardValid; }
    /** What the confirmed "Create new kit" and "Clear All Samples" do (public for tests). */
    void createNewKit();
    void clearAllSamples();
    /** Runs `save` at once, or, when `folder` already holds a kit.json, only after the user
        agreed to replace it (both SAVE buttons go through here). */
    void saveKitAsking (const juce::File& folder, std::function<void()> save);
    /** "Locate..." (pad or waveform menu): loads `found` for `missing` and looks beside it for the
        other missing files of the same folder, then shows the result. */
    void locateMissing (const juce::File& missing, const juce::File& found);
    /**
        Undo (false) or redo (true) of the latest edit, then every panel shows the model again.
        Returns false when there was nothing to take back or put back.
    */
    bool undoRedo (bool redo);
    /** Records the edit that just ended as one undo step unless a gesture or a load is still running. */
    void commitEdit();

    /** Shows each pad's first sample name (or nothing) on the drums panel. */
    void refreshDrumSampleNames();

private:
    void markTourSeen();
    void wireDrums();
    void startDrumsPanel();
    void saveKitFromHeader (const juce::File& folder);
    /** Shows `name` on drum pad `pad` from any thread, through the message thread (nothing
        happens when the editor has gone meanwhile). */
    static void postPadName (juce::Component::SafePointer<MainComponent> safe, int pad, juce::String name);
    void loadSampleInBackground (int pad, const juce::File& file);
    /** Loads a kit.json, or imports a Hydrogen drumkit.xml or an SFZ file into the user's kit library and loads that. */
    void loadKitInBackground (const juce::File& kitFile);
    void openPanelKitSaveChooser();
    void openPanelKitLoadChooser();
    void confirmNewKit();
    void confirmClearAllSamples();
    void wireSlicer();
    /** Editor controls to host parameters (gestures), and host changes back to the controls. */
    void wireHostParameters();
    void showHostChanges();
    void setRoute (int route);
    /** Loads every panel control from the processor (editor opened, state restored). */
    void showProcessorState();
    void requestStretch (double bpm);
    void openKitSaveChooser();

    QoraPlugin& processor;
    QoraLookAndFeel lookAndFeel;
    Header header;
    MainArea mainArea;
    InfoOverlay infoOverlay;
    TourOverlay tourOverlay;
    juce::TooltipWindow tooltipWindow { this, 600 };
    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<juce::FileChooser> fileChooser;
    UpdateChecks updateChecks;
    PadParams clipboard;
    bool clipboardValid = false;

    int mainTourStarts = 0;
    /** When a marker drag last gave the player a new slice table. */
    double lastDragPublishMs = 0.0;
    int stretchRequests = 0;
    uint64_t hostChangesShown = 0;
    int ticksSinceCommit = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace qora
