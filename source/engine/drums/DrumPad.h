#pragma once

#include "PadEffectsChain.h"
#include "PadParams.h"
#include "PadSnapshot.h"
#include "SeqLockValue.h"
#include "VelocityShaper.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qora
{
class ReleasePool;

/**
    The pad values a host may automate. They are the pad's own storage for these fields (the
    record's copies are overwritten by them on every read), so a host change from any thread,
    the audio thread included, needs neither the parameter lock nor an allocation.
*/
struct PadLiveValues
{
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> tune { 0.0f };
    std::atomic<float> decay { 0.0f };
    std::atomic<float> sendA { 0.0f };
    std::atomic<float> sendB { 0.0f };
    std::atomic<bool> muted { false };

    void storeFrom (const PadParams& p) noexcept;
    void copyInto (PadParams& p) const noexcept;
    void copyInto (PadSnapshot& s) const noexcept;
};

/** Sample data as a pad slot and a voice share it: immutable once loaded. */
using SampleBuffer = juce::AudioBuffer<float>;
using SharedSample = std::shared_ptr<const SampleBuffer>;

/** A decoded sample file, ready for a slot: the shared buffer, its rate and the file's size. */
struct PadSample
{
    SharedSample buffer;
    float sampleRate = 44100.0f;
    /** The file's size in bytes when it was decoded. */
    int64_t fileBytes = -1;
};

/**
    The MIDI velocities (1..127, both ends included) a sample slot answers to. A slot without a
    range ({0, 0}) answers to every velocity, as a pad without layers always did.
*/
struct VelocityRange
{
    int lo = 0;
    int hi = 0;

    bool isSet() const noexcept { return lo >= 1 && hi <= 127 && lo <= hi; }
    bool holds (int velocity) const noexcept { return ! isSet() || (velocity >= lo && velocity <= hi); }
    bool operator== (const VelocityRange& o) const noexcept { return lo == o.lo && hi == o.hi; }
    bool operator!= (const VelocityRange& o) const noexcept { return ! (*this == o); }
};

/**
    A sample file a pad should hold but does not: it could not be found (a project reopened after
    its samples moved), or it is there but could not be decoded (empty, still being copied or
    synced, not audio yet). It is remembered so that saving writes it again.
*/
struct RememberedSample
{
    juce::File file;
    VelocityRange layer;
    /** The file's size in bytes as last known (-1: unknown); tells same-named files apart. */
    int64_t bytes = -1;
};

/**
    One drum pad: up to 8 sample variations chosen in turn or at random, its parameter record,
    the audio thread's lock-free snapshot of that record, its velocity curve and its effects.

    Velocity layers: a slot may carry a velocity range. A hit chooses among the slots whose range
    holds its velocity (slots without a range hold every velocity); when none does, among the
    slots of the nearest range (the lower one on a tie). Round robin runs within that choice.

    Threads:
    - sample slots: `loadSample`, `addVariation` and `clearSamples` (message thread or loader
      threads, one at a time) take the sample lock only to move pointers; the audio thread only
      tries it in `pickSample` and makes the hit silent when it is busy (a render offline waits
      for it). The slot queries never take it: they read a table of the slots that each change
      publishes whole, so saving, undo and the display cannot cost a hit;
    - parameters: `getParams`, `setParams`, `setRoundRobinMode` take the parameter lock (any
      non-audio thread); the audio thread reads `tryGetSnapshot` without a lock or a wait.
    Replaced or cleared buffers go to the release pool (when one is set), so a voice that still
    plays one never makes the audio thread free it.
*/
class DrumPad
{
public:
    static constexpr int maxVariations = 8;
    /** Decoded-size limit of one pad sample, in samples summed over its channels: 2^25, i.e.
        128 MiB of 32-bit float, over six minutes of stereo at 44.1 kHz. No drum hit or loop a
        pad plays comes near; the slicer, which takes whole songs, has the larger general limit. */
    static constexpr int64_t maxSampleSamples = int64_t (1) << 25;

    DrumPad();
    ~DrumPad();

    /** Any non-audio thread. */
    PadParams getParams() const;
    /** Any non-audio thread: stores the record, publishes the snapshot and the effect settings. */
    void setParams (const PadParams& params);
    /** Any non-audio thread. */
    void setRoundRobinMode (RoundRobinMode mode);

    /**
        Decodes `file` for a slot (any non-audio thread). An empty result, with one error line
        naming the file, when it cannot be read or declares more than maxSampleSamples; also
        when `admit`, asked with the declared frames × channels before anything is allocated,
        says no (it logs its own reason).
    */
    static PadSample decode (const juce::File& file, juce::AudioFormatManager& formats,
                             const std::function<bool (int64_t declaredSamples)>& admit = {});

    /** Message or loader thread: replaces all variations by this file (unchanged if it cannot be read). */
    bool loadSample (const juce::File& file, juce::AudioFormatManager& formats, VelocityRange layer = {});
    /** Message or loader thread: appends the file as the next variation (at most 8). */
    bool addVariation (const juce::File& file, juce::AudioFormatManager& formats, VelocityRange layer = {});
    /** The same with the file already decoded (false, the pad unchanged, when `sample` is empty). */
    bool loadSample (const juce::File& file, PadSample sample, VelocityRange layer = {});
    bool addVariation (const juce::File& file, PadSample sample, VelocityRange layer = {});
    /** True when all 8 slots hold a sample. */
    bool isFull() const;
    /** Message or loader thread: empties every slot and resets the round robin. */
    void clearSamples();

    /** Slot queries (any non-audio thread; they read the published table, never the sample lock). */
    int getSampleCount() const;
    bool hasSample() const;
    juce::File getSampleFile (int slot) const;
    std::string getSampleName (int slot) const;
    VelocityRange getSlotLayer (int slot) const;
    /** The size in bytes the slot's file had when it was decoded (-1: unknown). */
    int64_t getSlotFileBytes (int slot) const;
    /** Adds the slots' buffers to `out` (several slots may share one). */
    void collectBuffers (std::vector<const SampleBuffer*>& out) const;
    /** Number of distinct velocity ranges among the loaded slots (0: the pad has no layers). */
    int getLayerCount() const;

    /**
        Any non-audio thread: sample files the pad should hold but could not load (see
        RememberedSample). They are kept so that saving writes them again; `loadSample` and
        `clearSamples` forget them.
    */
    void setMissing (std::vector<RememberedSample> samples);
    std::vector<RememberedSample> getMissing() const;
    /** The files and velocity ranges of getMissing(). */
    std::vector<juce::File> getMissingFiles() const;
    std::vector<VelocityRange> getMissingLayers() const;

    /**
        Audio thread: chooses the next variation for a hit of MIDI velocity `velocity` (1..127).
        Returns nothing when the sample lock is busy, no sample is loaded or the slot is empty;
        else the buffer, with its rate in `rateOut`. `waitForLock` (offline rendering only, where
        a block may wait) takes the lock even when it is busy, so no hit of a bounce is dropped.
    */
    SharedSample pickSample (double& rateOut, int velocity = 127, bool waitForLock = false) noexcept;

    /** The MIDI velocity (1..127) layers compare with, for a hit of velocity 0..1. */
    static int layerVelocity (float velocity) noexcept;

    /** Any non-audio thread: the latest complete snapshot of the parameters. */
    PadSnapshot getSnapshot() const noexcept
    {
        auto s = snapshot.load();
        live.copyInto (s);
        return s;
    }
    /**
        Audio thread: refreshes `out` with the latest complete snapshot; while a store is in
        progress it leaves `out` (the caller's last good copy) as it is and returns false. The
        automatable values are always the latest.
    */
    bool tryGetSnapshot (PadSnapshot& out) const noexcept
    {
        const bool complete = snapshot.tryLoad (out);
        live.copyInto (out);
        return complete;
    }

    /** Any thread: the automatable values (host parameters write them directly). */
    PadLiveValues& liveValues() noexcept { return live; }
    const PadLiveValues& liveValues() const noexcept { return live; }

    /** Any non-audio thread while audio is stopped: passes the rate to the effects chain. */
    void prepare (double sampleRate);

    /** Audio thread: the pad's effects chain and velocity curve. */
    PadEffectsChain& getEffects() noexcept { return effects; }
    const VelocityShaper& getVelocityShaper() const noexcept { return velocityShaper; }

    /** Set once by the owner before audio runs. */
    void setReleasePool (ReleasePool* pool) noexcept { releasePool = pool; }

private:
    struct Slot
    {
        SharedSample buffer;
        std::string name;
        juce::File file;
        float sampleRate = 44100.0f;
        VelocityRange layer;
        int64_t fileBytes = -1;
    };

    /** What the slot queries read: the slots as the last change left them, never modified. */
    using SlotTable = std::vector<Slot>;
    std::shared_ptr<const SlotTable> slotTable() const;
    /** Publishes the slots as they are now. Writer lock held. */
    void publishSlots();

    /** Everything a slot holds, built before the sample lock is taken. */
    static Slot makeSlot (const juce::File& file, PadSample decoded, VelocityRange layer);
    /** Slots a hit of `velocity` may play, in slot order; returns how many. Sample lock held. */
    int layerCandidates (int velocity, int (&out)[maxVariations]) const noexcept;
    static void logInstalled (int slot, const Slot& s);
    void emptySlotsLocked (std::vector<SharedSample>& released);
    void release (std::vector<SharedSample>& released);

    std::mutex writerLock; // one change of the slots at a time
    mutable std::mutex sampleLock;
    int sampleCount = 0;
    mutable std::mutex tableLock; // guards the pointer only; never taken by the audio thread
    std::shared_ptr<const SlotTable> table = std::make_shared<const SlotTable>();
    Slot slots[maxVariations];

    /** Sequential counters, one per layer, kept under the layer's first slot (slot 0 without layers). */
    int rrCounters[maxVariations] = {};
    int rrLast = -1;
    uint32_t rrRandom = 0xABCD1234u;
    std::atomic<RoundRobinMode> rrMode { RoundRobinMode::sequential };

    mutable std::mutex missingLock; // never taken by the audio thread
    std::vector<RememberedSample> missing;

    mutable std::mutex paramLock;
    PadParams params;
    SeqLockValue<PadSnapshot> snapshot;
    PadLiveValues live;

    VelocityShaper velocityShaper;
    PadEffectsChain effects;

    ReleasePool* releasePool = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DrumPad)
};
} // namespace qora
