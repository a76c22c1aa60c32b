#pragma once

#include "engine/shared/ReleasePool.h"
#include "engine/slicer/SliceEventList.h"
#include "engine/slicer/SliceTable.h"
#include "engine/slicer/SliceTriggerQueue.h"
#include "engine/slicer/SliceVoice.h"
#include "engine/slicer/StepSequencer.h"
#include "engine/slicer/StretchedSliceSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace qora
{
/**
    Plays the slices of the loaded loop on the audio thread: a 16-slot slice table published by
    the slicer model, an optional set of time-stretched slices, 64 voices (4 per slice), a trigger
    queue fed by MIDI, the editor and the step sequencer, and the NO OVERLAP / BPM SYNC switches.

    Buffer lifetime (nothing the audio thread reads is ever freed or rewritten under it):
    - The slice table and the stretched set are immutable snapshots. A publisher (message thread
      for the table, stretch worker for the set) builds a new one, stores its pointer atomically
      (release), and retires the one it replaces into `releasePool`.
    - `render` loads each pointer once per block (acquire) and ticks `epoch` at the end of the
      block. A retired snapshot is freed only after two whole blocks have finished since, so no
      block still holds its raw pointer.
    - Voices copy the shared_ptr of the buffer they play. Every buffer that leaves the published
      table or set is retired into the pool as well, and the pool frees it only once it holds the
      last reference, so a voice dropping its copy on the audio thread never frees memory.
      (A buffer, once left out of a published table or set, must not be published again.)
    - Pool entries are collected on every publish and by `collectGarbage` (any non-audio thread).

    Timing: MIDI notes (`noteOnAt` / `noteOffAt`) and sequencer steps carry their sample offset
    in the block; `render` plays the voices up to each event's offset, applies the event there
    (a start, a takeover, NO OVERLAP's cut, a gated stop) and goes on, so every event takes effect
    on its own sample. Starts and stops from other threads (`noteOn` / `noteOff`) take effect at
    the first sample of the next block.

    Threads: `render`, the sequencer, `noteOnAt` and `noteOffAt` run on the audio thread;
    `noteOn` and `noteOff` may be called from any thread; `publishTable` from the message thread;
    `publishStretchedSet` from the stretch worker (or any non-audio thread); `prepare` while the
    audio thread is stopped.
*/
class SlicePlayer
{
public:
    static constexpr int numSlots = SliceTable::numSlots;
    static constexpr int voicesPerSlice = 4;
    static constexpr int numVoices = numSlots * voicesPerSlice;

    SlicePlayer();
    ~SlicePlayer();

    /** Processing suspended: stores the host rate and silences every voice. */
    void prepare (double sampleRate, int blockSize);

    /**
        Any thread: queues a start of `slice` (0..15) at the first sample of the next block and
        records it as last triggered.
    */
    void noteOn (int slice, float velocity) noexcept;
    /** Any thread: at the start of the next block, gated voices of `slice` stop. */
    void noteOff (int slice) noexcept;

    /**
        Audio thread, before this block's `render`: starts `slice` at sample `offset` of the block
        and records it as last triggered. An offset at or past the block's end acts on its last
        sample; the events of a block without samples act at the start of the next one.
    */
    void noteOnAt (int slice, float velocity, int offset) noexcept;
    /** Audio thread, before this block's `render`: gated voices of `slice` stop at sample `offset`. */
    void noteOffAt (int slice, int offset) noexcept;

    /** Audio thread: queued starts, the sequencer, then the voices with every event on its sample. */
    void render (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** Silences every slice voice at once (audio thread, e.g. after a non-finite block). */
    void stopAllVoices() noexcept;

    /** Message thread (editor timer): the slice last triggered, or -1; resets it to -1. */
    int takeLastTriggered() noexcept { return lastTriggered.exchange (-1, std::memory_order_acq_rel); }

    /** Audio thread (the processor, once per block): the host time the block covers. */
    void setHostSpan (const TransportSpan& span) noexcept { sequencer.setHostSpan (span); }
    /** Audio thread: a host span without a loop: tempo, position at the block's first sample, play state. */
    void setHostTransport (double bpm, double ppq, bool playing) noexcept
    {
        sequencer.setHostTransport (bpm, ppq, playing);
    }

    /**
        Message thread: replaces the slot table. Every sounding slice stops at the start of the
        next block. The previous table (and its sample, when the new table has another one) is
        retired into the release pool.
    */
    void publishTable (SliceTable table);

    /**
        Stretch worker (or any non-audio thread): makes `set` the front stretched set. The previous
        set and its buffers that `set` does not reuse are retired into the release pool.
    */
    void publishStretchedSet (std::shared_ptr<const StretchedSliceSet> set);

    /** Any non-audio thread: the table and stretched set currently published (consistent views). */
    std::shared_ptr<const SliceTable> tableSnapshot() const;
    std::shared_ptr<const StretchedSliceSet> stretchedSetSnapshot() const;

    /** Any non-audio thread: frees retired tables, sets and buffers nobody can read any more. */
    int collectGarbage() { return releasePool.collect(); }

    /** Tests and diagnostics (audio thread or with audio stopped). */
    const SliceVoice& voice (int index) const noexcept { return voices[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }
    int pendingTriggers() const noexcept { return triggerQueue.pending(); }
    size_t retiredCount() const { return releasePool.size(); }

    /**
        The volume, pan and transpose of slots 0..15 as they play: a host may change them from any
        thread (the audio thread too). A publish overwrites a slot's values only where the model's
        own values for it changed since the last publish, so an edit elsewhere never undoes an
        automated value. Sounding voices follow volume and pan over a few milliseconds; transpose
        applies from the next start.
    */
    struct LiveSlot
    {
        std::atomic<float> volume { 1.0f };
        std::atomic<float> pan { 0.0f };
        std::atomic<float> tune { 0.0f };
        /** Set by a host change, cleared when the model publishes new values for the slot. */
        std::atomic<bool> automated { false };
    };
    std::array<LiveSlot, numSlots> live;
    /** Any thread, lock-free: a host sets one of slot `slot`'s live values (0 volume, 1 pan, 2 transpose). */
    void setLiveValue (int slot, int which, float value) noexcept;
    /** Any thread: `params` with slot `slot`'s live volume, pan and transpose where a host set them. */
    SliceParams withLiveValues (int slot, SliceParams params) const noexcept;
    static constexpr double levelRampSeconds = 0.005;

    std::atomic<bool> noOverlap { false };
    std::atomic<bool> bpmSync { false };
    /** Where the slices play: 0 = Main, n = Aux n (Main while the host has not enabled it). */
    std::atomic<int> output { 0 };
    std::atomic<int32_t> lastTriggered { -1 };
    StepSequencer sequencer;

private:
    void startVoice (const SliceTable& table, const StretchedSliceSet* stretched, int slice, float velocity) noexcept;
    void stopGatedVoices (int slice) noexcept;
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    AudioEpoch epoch;
    ReleasePool releasePool { epoch };

    // Publishing side (message thread / stretch worker); `publishMutex` guards these two.
    mutable std::mutex publishMutex;
    std::shared_ptr<const SliceTable> currentTable;
    std::shared_ptr<const StretchedSliceSet> currentStretched;
    uint64_t nextGeneration = 1;
    /** What the model last published for each slot's live values (message thread). */
    std::array<std::optional<std::array<float, 3>>, numSlots> publishedLive;

    // Read by the audio thread once per block.
    std::atomic<const SliceTable*> tablePtr { nullptr };
    std::atomic<const StretchedSliceSet*> stretchedPtr { nullptr };
    std::atomic<uint32_t> pendingNoteOffs { 0 };

    SliceTriggerQueue triggerQueue;

    // Audio thread only.
    SliceEventList blockEvents;
    double sampleRate = 44100.0;
    float releaseTime = 0.02f;
    uint64_t seenGeneration = 0;
    std::array<SliceVoice, numVoices> voices {};
    /** Each slot's live volume and pan as last seen, with their pan-law gains (audio thread). */
    struct SlotLevel
    {
        float volume = 1.0f, pan = 0.0f, left = 0.70710678f, right = 0.70710678f;
    };
    std::array<SlotLevel, numSlots> slotLevels {};

    static_assert (std::atomic<const SliceTable*>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE (SlicePlayer)
};
} // namespace qora
