#pragma once

#include "DrumBus.h"
#include "DrumKit.h"
#include "engine/shared/OutputBuses.h"
#include "DrumVoice.h"
#include "StereoLanes.h"
#include "TriggerQueue.h"
#include "engine/shared/LinearRamp.h"
#include "engine/shared/ReleasePool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace qora
{
/**
    Plays the kit: 16 voices shared by all pads, one stereo work buffer per pad, each pad's
    effects chain, then the reverb and delay sends.

    Timing: the block's MIDI is applied message by message at its own sample. The voices are
    rendered up to a message's offset before it acts, so a hit starts, and a choke group, a mono
    retrigger, a one-shot retrigger, a sustain note-off or an all-notes-off cuts, on exactly that
    sample. Messages that arrive with a block of no samples act at the start of the next block.

    Threads:
    - `prepare`: a host thread while audio is stopped.
    - `process`, `trigger`, `stopPad`, `stopAll`: the audio thread only.
    - `queueTrigger`: the message thread only (one producer); the hit plays at the start of the
      next block.
    - `takeLastVelocity`, the bus setters and `kit`'s operations: message or loader threads.
    Sample buffers that pads replace or clear go to `releasePool`; the audio thread never frees
    them. `collectGarbage` (any non-audio thread) frees what no voice holds any more.
*/
class DrumEngine
{
public:
    static constexpr int numVoices = 16;
    static constexpr int numPads = DrumKit::numPads;
    /** How long a pad's volume, pan and sends take to reach a new value under a sounding voice. */
    static constexpr double levelRampSeconds = 0.005;

    DrumEngine();
    ~DrumEngine();

    void prepare (double sampleRate, int blockSize);

    /** Adds the drums into `output` (the caller has cleared it), every pad on it. Audio thread. */
    void process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples) noexcept;
    /**
        Adds each pad into its own output (its "output" setting, Main where that output is not
        enabled), after its effects, volume and pan; the reverb and delay returns go to Main.
        The caller has cleared the outputs. Audio thread.
    */
    void process (const OutputBuses& outputs, const juce::MidiBuffer& midi, int numSamples) noexcept;

    /**
        Audio thread, before `process`: the block is rendered offline (a bounce), where a hit waits
        for a pad whose samples are being changed instead of being dropped.
    */
    void setRenderingOffline (bool offline) noexcept { renderingOffline = offline; }

    /** Starts pad `pad` at `velocity` (0..1) at `offset` in the current block. Audio thread. */
    void trigger (int pad, float velocity, int offset) noexcept;
    /** Message thread: queues a hit that starts at offset 0 of the next block. */
    bool queueTrigger (int pad, float velocity) noexcept;

    /** Audio thread: silences every voice of the pad at once. */
    void stopPad (int pad) noexcept;
    /** Audio thread: silences every voice at once. */
    void stopAll() noexcept;

    /** Audio thread: after a non-finite output, silences the voices and clears effect and send state. */
    void resetAfterFault() noexcept;

    /** Message thread: the velocity of the pad's latest hit, then 0 (atomic exchange). */
    float takeLastVelocity (int pad) noexcept;

    /** Any non-audio thread: frees released sample buffers no voice holds any more. */
    int collectGarbage() { return releasePool.collect(); }

    /** Number of voices sounding (audio thread, or tests while audio is stopped). */
    int getNumActiveVoices() const noexcept;
    const DrumVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    // Members in the order they must be built: the epoch and pool outlive the kit's buffers.
    AudioEpoch epoch;
    ReleasePool releasePool { epoch };
    DrumKit kit;
    DrumBus bus;

    /** Raw velocity of each pad's latest started voice (taken by the editor's timer). */
    std::array<std::atomic<float>, numPads> lastVelocity {};

    // The bus settings under their engine names.
    std::atomic<float>& rvSize = bus.rvSize;
    std::atomic<float>& rvMix = bus.rvMix;
    std::atomic<float>& rvDamp = bus.rvDamp;
    std::atomic<float>& dlyTime = bus.dlyTime;
    std::atomic<float>& dlyMix = bus.dlyMix;
    std::atomic<float>& dlyFb = bus.dlyFb;

private:
    void renderChunk (const OutputBuses& outputs, const juce::MidiBuffer& midi, int chunkStart, int n, bool lastChunk) noexcept;
    /** Reads a raw message (never a heap-built one) and acts on it at `offset` of the chunk. */
    void handleMidi (const uint8_t* data, int size, int offset) noexcept;
    /** Renders every sounding voice over [from, to) of the chunk into its pad's buffer. */
    void renderVoices (int from, int to) noexcept;
    /** The same over at most StereoLanes::maxSamples samples. */
    void renderPiece (int from, int to) noexcept;
    void triggerWithSnapshots (int pad, float velocity, int offset) noexcept;
    void refreshSnapshots() noexcept;
    void carryMidi (const juce::MidiBuffer& midi) noexcept;
    void startVoice (DrumVoice settings) noexcept;

    std::array<DrumVoice, numVoices> voices;
    int startCounter = 0;
    /** Each voice's samples and envelope over the piece being rendered (audio thread). */
    struct VoiceScratch
    {
        std::array<float, StereoLanes::maxSamples> left, right, envelope;
    };
    std::array<VoiceScratch, numVoices> voiceScratch {};
    std::array<juce::AudioBuffer<float>, numPads> padBuffers;

    /**
        Each pad's volume and pan (as left and right gains) and its two send levels, applied to
        the pad's buffer and ramped over `levelRampSeconds`, so a change under a sounding voice
        (host automation, a knob) never steps. A pad that falls silent starts its next sound at
        its settings at once.
    */
    struct PadLevels
    {
        LinearRamp left, right, sendA, sendB;
        bool running = false;
    };
    std::array<PadLevels, numPads> padLevels;
    int levelRampSamples = 220;
    /** Audio thread: moves the pad's levels toward its snapshot and applies volume and pan to its buffer. */
    void applyPadLevels (int pad, const PadSnapshot& snap, float* left, float* right, int n) noexcept;
    /** The pads' settings as last read completely by the audio thread (kept while a writer stores). */
    std::array<PadSnapshot, numPads> blockSnapshots;
    TriggerQueue editorHits;

    // Rendering state of the current chunk (audio thread).
    std::array<bool, numPads> padSounding {};
    int chunkLength = 0;

    // Note and controller messages that came with a block of no samples (audio thread).
    static constexpr int maxCarried = 256;
    std::array<std::array<uint8_t, 3>, maxCarried> carried {};
    std::array<uint8_t, maxCarried> carriedSizes {};
    int carriedCount = 0;

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool renderingOffline = false;

    JUCE_DECLARE_NON_COPYABLE (DrumEngine)
};
} // namespace qora
