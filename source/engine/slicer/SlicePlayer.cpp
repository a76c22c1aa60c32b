/*
 * Plays the active slice table's slices through a fixed pool of voices, with a group of
 * voicesPerSlice voices per slot. Message threads publish tables and time-stretched sets as shared
 * pointers under publishMutex. The audio thread reads them through atomic raw pointers, and
 * replaced objects go to releasePool. Triggers reach render from three places: other threads
 * through triggerQueue and the pendingNoteOffs bit mask, audio-thread callers through blockEvents,
 * and the sequencer. The render loop splits each block at event offsets. Live volume, pan and tune
 * values let a host's automation override the published slot parameters until the model changes
 * them.
 */
#include "engine/slicer/SlicePlayer.h"

#include <algorithm>
#include <cmath>

namespace qora
{
SlicePlayer::SlicePlayer()
{
    // An empty table is published at once, so render's tablePtr load never sees null.
    currentTable = std::make_shared<const SliceTable>();
    tablePtr.store (currentTable.get(), std::memory_order_release);
}

SlicePlayer::~SlicePlayer()
{
    // Voices are stopped before the pool clears the objects it still holds.
    for (auto& v : voices)
        v.stop();
    releasePool.clearAll();
}

void SlicePlayer::prepare (double newSampleRate, int)
{
    // A non-positive rate falls back to 44100 Hz, so rateScale and the ramp length never divide by
    // or multiply zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    releaseTime = 0.02f;
    blockEvents.clear();
    for (auto& v : voices)
        v.stop();
}

void SlicePlayer::noteOn (int slice, float velocity) noexcept
{
    if (slice < 0 || slice >= numSlots)
        return;
    triggerQueue.push ({ slice, std::clamp (velocity, 0.0f, 1.0f) });
    lastTriggered.store (slice, std::memory_order_relaxed);
}

void SlicePlayer::noteOff (int slice) noexcept
{
    if (slice < 0 || slice >= numSlots)
        return;
    // Offs from other threads are OR-ed into one bit per slot; render takes the whole mask with
    // exchange, so two offs for a slot before a block act once.
    pendingNoteOffs.fetch_or (1u << slice, std::memory_order_acq_rel);
}

void SlicePlayer::noteOnAt (int slice, float velocity, int offset) noexcept
{
    if (slice < 0 || slice >= numSlots)
        return;
    // Audio thread only: the event joins this block's sorted list at its offset and is dropped if
    // the list is full; negative offsets become 0.
    blockEvents.add ({ SliceEvent::Kind::start, slice, std::clamp (velocity, 0.0f, 1.0f), std::max (offset, 0) });
    lastTriggered.store (slice, std::memory_order_relaxed);
}

void SlicePlayer::noteOffAt (int slice, int offset) noexcept
{
    if (slice < 0 || slice >= numSlots)
        return;
    blockEvents.add ({ SliceEvent::Kind::stop, slice, 0.0f, std::max (offset, 0) });
}

void SlicePlayer::stopGatedVoices (int slice) noexcept
{
    // Only voices that have their gate flag set stop; one-shot voices play on.
    for (int v = slice * voicesPerSlice; v < (slice + 1) * voicesPerSlice; ++v)
        if (voices[(size_t) v].active && voices[(size_t) v].gate)
            voices[(size_t) v].stop();
}

void SlicePlayer::publishTable (SliceTable table)
{
    std::shared_ptr<const SliceTable> previous;
    {
        std::lock_guard<std::mutex> lock (publishMutex);
        // A slot's live values are overwritten only when the new table's volume, pan or tune
        // differ from what was last published. That clears the automated flag, so withLiveValues
        // falls back to the table.
        for (size_t i = 0; i < (size_t) numSlots; ++i)
        {
            const auto& p = table.slots[i].params;
            const std::array<float, 3> values { p.volume, p.pan, p.tune };
            if (publishedLive[i] == values)
                continue; // the model did not touch them: a host's value stays
            publishedLive[i] = values;
            live[i].volume.store (p.volume);
            live[i].pan.store (p.pan);
            live[i].tune.store (p.tune);
            live[i].automated.store (false);
        }
        // A new generation makes render stop every voice on its next block, since voices may point
        // into the old table's source.
        table.generation = nextGeneration++;
        auto next = std::make_shared<const SliceTable> (std::move (table));
        previous = std::exchange (currentTable, next);
        tablePtr.store (next.get(), std::memory_order_release);
        // The old source is retired only when the new table uses a different one; it must outlive
        // any voice still reading it.
        if (previous != nullptr && previous->source != nullptr && previous->source != next->source)
            releasePool.retire (previous->source);
    }
    // Retiring after the lock is released keeps the pool's work outside the section the snapshot
    // getters wait on.
    releasePool.retire (std::move (previous));
    releasePool.collect();
}

void SlicePlayer::publishStretchedSet (std::shared_ptr<const StretchedSliceSet> set)
{
    std::shared_ptr<const StretchedSliceSet> previous;
    {
        std::lock_guard<std::mutex> lock (publishMutex);
        previous = std::exchange (currentStretched, set);
        stretchedPtr.store (set.get(), std::memory_order_release);
        if (previous != nullptr)
        {
            // An old stretched buffer is retired once, and only when the new set does not reuse
            // it; seenEarlier skips duplicates within the old set.
            for (size_t i = 0; i < previous->slots.size(); ++i)
            {
                const auto& old = previous->slots[i];
                if (old == nullptr)
                    continue;
                const auto same = [&old] (const auto& b) { return b == old; };
                const bool reused = set != nullptr && std::any_of (set->slots.begin(), set->slots.end(), same);
                const bool seenEarlier = std::any_of (previous->slots.begin(), previous->slots.begin() + (long) i, same);
                if (! reused && ! seenEarlier)
                    releasePool.retire (old);
            }
        }
    }
    releasePool.retire (std::move (previous));
    releasePool.collect();
}

std::shared_ptr<const SliceTable> SlicePlayer::tableSnapshot() const
{
    std::lock_guard<std::mutex> lock (publishMutex);
    return currentTable;
}

std::shared_ptr<const StretchedSliceSet> SlicePlayer::stretchedSetSnapshot() const
{
    std::lock_guard<std::mutex> lock (publishMutex);
    return currentStretched;
}

void SlicePlayer::stopAllVoices() noexcept
{
    for (auto& v : voices)
        if (v.active || v.source != nullptr)
            v.stop();
}

void SlicePlayer::startVoice (const SliceTable& table, const StretchedSliceSet* stretched, int slice,
                              float velocity) noexcept
{
    if (slice < 0 || slice >= numSlots)
        return;
    const auto& slot = table.slots[(size_t) slice];
    if (! slot.active || table.source == nullptr)
        return;

    if (noOverlap.load (std::memory_order_relaxed))
        stopAllVoices();

    SliceVoice::StartInfo s;
    s.source = &table.source;
    s.start = slot.playStart;
    s.end = slot.playEnd;
    // The stretched buffer is used only when it was built from this exact source and play range,
    // and then it plays whole.
    if (bpmSync.load (std::memory_order_relaxed) && stretched != nullptr && stretched->isReady (slice)
        && stretched->matches (slice, table.source, slot.playStart, slot.playEnd))
    {
        s.source = &stretched->slots[(size_t) slice];
        s.start = 0;
        s.end = stretched->slots[(size_t) slice]->getNumSamples();
    }
    s.params = withLiveValues (slice, slot.params);
    s.velocity = velocity;
    s.hostRate = sampleRate;
    // The sample keeps its own rate; playing it at the host rate would shift pitch and speed.
    s.rateScale = table.sampleRate > 0.0 ? table.sampleRate / sampleRate : 1.0;
    s.releaseTime = releaseTime;

    const int first = slice * voicesPerSlice;
    // The first inactive voice of the slot's group is used; when all are busy, the group's first
    // voice is retriggered.
    int chosen = first;
    for (int v = first; v < first + voicesPerSlice; ++v)
    {
        if (! voices[(size_t) v].active)
        {
            chosen = v;
            break;
        }
    }
    voices[(size_t) chosen].trigger (s);
}

void SlicePlayer::setLiveValue (int slot, int which, float value) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;
    auto& l = live[(size_t) slot];
    (which == 0 ? l.volume : which == 1 ? l.pan : l.tune).store (value);
    l.automated.store (true);
}

SliceParams SlicePlayer::withLiveValues (int slot, SliceParams params) const noexcept
{
    if (slot >= 0 && slot < numSlots && live[(size_t) slot].automated.load())
    {
        const auto& l = live[(size_t) slot];
        params.volume = l.volume.load (std::memory_order_relaxed);
        params.pan = l.pan.load (std::memory_order_relaxed);
        params.tune = l.tune.load (std::memory_order_relaxed);
    }
    return params;
}

void SlicePlayer::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (numSamples > 0)
        for (auto& v : voices)
            v.render (buffer, startSample, numSamples);
}

void SlicePlayer::render (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const SliceTable* table = tablePtr.load (std::memory_order_acquire);
    const StretchedSliceSet* stretched = stretchedPtr.load (std::memory_order_acquire);

    // This check runs before the queued triggers, so they start on the new table rather than being
    // cut at once.
    if (table->generation != seenGeneration)
    {
        seenGeneration = table->generation;
        stopAllVoices();
    }

    // Other threads' stops and starts act at the block's first sample, stops first.
    if (const auto offs = pendingNoteOffs.exchange (0, std::memory_order_acq_rel); offs != 0)
        for (int s = 0; s < numSlots; ++s)
            if ((offs & (1u << s)) != 0)
                stopGatedVoices (s);
    // Queued triggers are started after the offs, so an on and off arriving in the same block
    // leave the voice sounding.
    triggerQueue.drain ([&] (const SliceTrigger& t) { startVoice (*table, stretched, t.slice, t.velocity); });

    // Sounding voices follow their slot's volume and pan.
    const int ramp = (int) (sampleRate * levelRampSeconds);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& l = live[(size_t) slot];
        auto& level = slotLevels[(size_t) slot];
        const float volume = l.volume.load (std::memory_order_relaxed);
        const float pan = l.pan.load (std::memory_order_relaxed);
        // Gains are recomputed only on change, with equal power. At pan 0 both sides get √0.5 ×
        // volume ≈ 0.707 × volume; at pan 1, left is 0 and right is volume. The unclamped pan is
        // cached for the comparison.
        if (volume != level.volume || pan != level.pan)
        {
            const float p = std::clamp (pan, -1.0f, 1.0f);
            level = { volume, pan, std::sqrt ((1.0f - p) * 0.5f) * volume, std::sqrt (p * 0.5f + 0.5f) * volume };
        }
        for (int v = slot * voicesPerSlice; v < (slot + 1) * voicesPerSlice; ++v)
            voices[(size_t) v].setLevel (volume, pan, level.left, level.right, ramp);
    }

    const int n = std::max (0, std::min (numSamples, buffer.getNumSamples()));
    // The sequencer runs before the event loop, so its events join the same sorted list as
    // noteOnAt's.
    sequencer.process (n, sampleRate, table->activeMask(), blockEvents, lastTriggered);

    if (n == 0)
    {
        // With no samples to render, the events are kept for the next block rather than lost.
        blockEvents.moveAllToStart(); // they act at the start of the next block
        epoch.blockFinished();
        return;
    }

    int rendered = 0;
    for (int i = 0; i < blockEvents.size(); ++i)
    {
        const auto& e = blockEvents[i];
        // Offsets past the block act on its last sample. For example, with n = 512 and events at
        // 100 and 300, voices render 0–100, the first event acts, then 100–300, the second acts,
        // and finally 300–512.
        const int at = std::min (e.offset, n - 1);
        renderVoices (buffer, rendered, at - rendered);
        // rendered never moves backwards; a zero-length span renders nothing.
        rendered = std::max (rendered, at);
        if (e.kind == SliceEvent::Kind::start)
            startVoice (*table, stretched, e.slice, e.velocity);
        else
            stopGatedVoices (e.slice);
    }
    renderVoices (buffer, rendered, n - rendered);
    // Events are cleared only after rendering, so none carries into the next block.
    blockEvents.clear();

    epoch.blockFinished();
}
} // namespace qora
