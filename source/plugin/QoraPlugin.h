#pragma once

#include "ProjectInfo.h"
#include "engine/drums/DrumEngine.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/timing/AudioClock.h"
#include "engine/timing/MidiEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace qora
{
/**
    The host boundary of the instrument: owns every engine, runs the audio callback, routes MIDI
    notes to the drums or the slicer, and saves and restores the state document.

    Threads: construction, destruction and createEditor on the message thread; prepareToPlay and
    the state calls on a host thread while processing is suspended; processBlock on the audio
    thread. The editor reaches the engines by direct calls on the message thread and polls the
    atomics below.
*/
class QoraPlugin : public juce::AudioProcessor
{
public:
    QoraPlugin();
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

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

    /** Note route: 0 = the drum engine owns notes and the computer keyboard, 1 = the slicer. */
    std::atomic<int> slicerOwnsKeyboard { 0 };
    /** Raised when a state restore completes; the editor takes it with an exchange. */
    std::atomic<bool> stateRestored { false };
    /** The guided tour has been shown (state key "tour_seen"). */
    std::atomic<bool> tourSeen { false };

private:
    /** Audio thread: notes 36..51 and 60..75 of any channel start and stop slices 0..15. */
    void routeNotesToSlicer (const juce::MidiBuffer& midi) noexcept;

    juce::MidiBuffer emptyMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QoraPlugin)
};
} // namespace qora
