#pragma once

#include "EditHistory.h"
#include "FactoryDefaults.h"
#include "HostParameters.h"
#include "OfflineWait.h"
#include "ProjectInfo.h"
#include "SavedDocument.h"
#include "SlicerJobs.h"
#include "SlicerState.h"
#include "engine/drums/DrumEngine.h"
#include "engine/shared/BackgroundTasks.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/StretchThread.h"
#include "engine/timing/AudioClock.h"
#include "engine/timing/MidiEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qora
{
/**
    The host boundary of the instrument: owns every engine, runs the audio callback, routes MIDI
    notes to the drums or the slicer, and saves and restores the state document.

    Threads: construction, destruction and createEditor on the message thread; prepareToPlay and
    the state calls on a host thread while processing is suspended; processBlock on the audio
    thread. The editor reaches the engines by direct calls on the message thread and polls the
    atomics below.

    A processor made with factory content (what the plug-in's entry point does) starts loading
    it in the background at once and plays it as it arrives (see FactoryDefaults); one made
    without (tools, most tests) starts empty.
*/
class QoraPlugin : public juce::AudioProcessor
{
public:
    explicit QoraPlugin (std::optional<FactoryContent> defaultContent = std::nullopt);
    ~QoraPlugin() override;

    const juce::String getName() const override { return "MORVA"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** Stereo "Main", and each of "Aux 1" … "Aux 16" stereo or disabled; no inputs. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** Message thread: the host has enabled output `output` (0 Main, n Aux n). */
    bool isOutputEnabled (int output) const;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Engines, constructed in this order and torn down in reverse.
    AudioClock clock;
    MidiEngine midiEngine;
    ProjectInfo projectInfo;
    DrumEngine drumEngine;
    AudioSlicer slicer;
    SlicePlayer slicePlayer;
    /**
        The BPM SYNC worker "qora-stretch", started at the end of construction. It follows the
        host without an editor: every 20 ms it looks at the switch, the clock's tempo, the loop's
        tempo and the published slice table (bpmSyncWatch), and runs a new pass whenever the
        stretched slices no longer match them (host tempo change, import, restore, re-slice,
        marker or trim edit, loop tempo change). Until the pass is published, slices play
        unstretched (or from the previous pass where it still matches), never silent.
    */
    std::unique_ptr<StretchThread> stretchThread;
    /** Background loads into the drum pads (rendered slices, dropped files, chosen kits); the destructor waits for them. */
    BackgroundTasks padLoads;
    /** The slicer's import, TRANSIENT, DET and export, run off the message thread; the destructor
        cancels and waits for them first. */
    SlicerJobs slicerJobs { slicer, slicePlayer };
    /**
        The factory kit and demo loop of a new instance. The editor waits for them to be in
        place; a restore takes out what of them is left before applying the document.
    */
    FactoryDefaults defaults { drumEngine.kit, slicer, slicePlayer };
    /** What a host automates: views of the model's values (see HostParameters). */
    HostParameters hostParameters { *this };
    /** The user's edits, for undo and redo in the editor (kept while the editor is closed). */
    EditHistory history { *this };
    /**
        What a block rendered offline waits for (the host's non-real-time mode: a bounce or an
        export), so that it sounds as playback does once background work has caught up: the
        factory content, loads into pads, the slicer's import, TRANSIENT and DET results, and
        the BPM SYNC pass for the host's tempo. Real-time blocks never wait.
    */
    OfflineWait offlineWait;

    /**
        Message thread: wakes the stretch worker for a pass at `hostBpm` (the loop's tempo is the
        slicer's `originalBpm` now). Does nothing when the worker does not exist.
    */
    void requestStretch (double hostBpm);

    /**
        Message thread: renders slice `slice` into a WAV in the temporary folder and loads it into
        drum pad `pad` on a background thread; `onLoaded` gets the pad's label on that thread
        after the load. Returns the written file (a default File when nothing was written).
    */
    juce::File renderSliceToPad (int pad, int slice, std::function<void (juce::String label)> onLoaded);

    /**
        Message thread: AUTOKIT. Fills pads 1..8 from the drum-typed slices and writes their pad
        defaults; returns the text of the "AUTOKIT" message box (empty: show nothing).
    */
    juce::String applyAutoKit (std::function<void (int pad, juce::String label)> onPadLoaded);

    /** Note route: 0 = the drum engine owns notes and the computer keyboard, 1 = the slicer. */
    std::atomic<int> slicerOwnsKeyboard { 0 };
    /** Raised when a state restore completes; the editor takes it with an exchange. */
    std::atomic<bool> stateRestored { false };
    /** The guided tour has been shown (state key "tour_seen"). */
    std::atomic<bool> tourSeen { false };

    /**
        The loop a restored project names but that could not be found (its path, markers and
        slice settings), written again by every save until another loop is loaded. Any
        non-audio thread.
    */
    std::optional<MissingLoop> getMissingLoop() const;
    void setMissingLoop (std::optional<MissingLoop> loop);

private:
    /** What the stretch worker looks at between requests (see stretchThread); runs on the worker. */
    StretchThread::Watch bpmSyncWatch();
    /**
        Audio thread: notes 36..51 and 60..75 of any channel start and stop slices 0..15, each at
        its own sample offset in the block.
    */
    void routeNotesToSlicer (const juce::MidiBuffer& midi) noexcept;

    /**
        +60 dBFS: output beyond it is treated as a fault, like a non-finite sample. Sixteen
        looping pads at full level with both sends already reach about +27 dBFS, and every voice
        at its loudest setting stays well below this, so only a value gone wild gets here.
    */
    static constexpr float outputCeiling = 1000.0f;
    /** "Main" (stereo, always on) and "Aux 1" … "Aux 16" (stereo, off until the host enables them). */
    static BusesProperties busLayout();
    /** Audio thread: the channels of each enabled output in the host's buffer. */
    OutputBuses outputsOf (juce::AudioBuffer<float>& buffer) noexcept;
    /** Audio thread: every sample of the block is finite and within the ceiling. */
    static bool outputIsSane (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    /** Registers with `offlineWait` what offline blocks wait for (constructor). */
    void addOfflineWaits();
    /** Offline render thread or any non-audio thread: BPM SYNC is on and the published stretch is not the pass
        for the clock's tempo, the loop's tempo and the published slices. */
    bool stretchIsBehind() const;

    /**
        Message thread: twice a second, frees the sample buffers, slice tables and stretched sets
        that were replaced and that the audio thread can no longer hold (it never frees them).
    */
    void collectGarbage()
    {
        drumEngine.collectGarbage();
        slicePlayer.collectGarbage();
    }

    mutable std::mutex missingLoopLock;
    std::optional<MissingLoop> missingLoop;
    /** What getStateInformation hands over when building the document fails. */
    state::SavedDocument savedDocument;

    juce::MidiBuffer emptyMidi;
    MessageThreadTimer releaseTimer { [this] { collectGarbage(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QoraPlugin)
};
} // namespace qora
