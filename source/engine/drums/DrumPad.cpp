/*
 * Holds one pad's parameter record and up to maxVariations decoded sample slots, each behind its
 * own mutex so the audio thread's sample pick contends only with slot changes. Parameter writes go
 * through paramLock and are mirrored into atomic live values, an atomic rrMode, a snapshot and the
 * effect settings; getParams merges the live values back over the stored record. Loaders decode
 * outside sampleLock, swap slot contents under it, and hand the old buffers to the release pool
 * after unlocking. pickSample picks among slots whose velocity layer holds the hit, using the
 * round-robin mode.
 */
#include "DrumPad.h"

#include "engine/shared/BackgroundTasks.h"
#include "engine/shared/ReleasePool.h"
#include "engine/shared/SafeFileReader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

namespace qora
{
DrumPad::DrumPad()
{
    std::lock_guard<std::mutex> lock (paramLock);
    // The snapshot and effect settings start from the default-constructed record, so a pad that
    // never got setParams still has them matching params.
    snapshot.store (PadSnapshot::fromParams (params));
    effects.setSettings (params);
}

DrumPad::~DrumPad() = default;

void PadLiveValues::storeFrom (const PadParams& p) noexcept
{
    volume.store (p.volume);
    pan.store (p.pan);
    tune.store (p.tune);
    decay.store (p.decay);
    sendA.store (p.sendA);
    sendB.store (p.sendB);
    muted.store (p.muted);
}

void PadLiveValues::copyInto (PadParams& p) const noexcept
{
    p.volume = volume.load();
    p.pan = pan.load();
    p.tune = tune.load();
    p.decay = decay.load();
    p.sendA = sendA.load();
    p.sendB = sendB.load();
    p.muted = muted.load();
}

void PadLiveValues::copyInto (PadSnapshot& s) const noexcept
{
    // Unlike the PadParams overload, these loads are relaxed: each field is read on its own, with
    // no ordering between them.
    s.volume = volume.load (std::memory_order_relaxed);
    s.pan = pan.load (std::memory_order_relaxed);
    s.tune = tune.load (std::memory_order_relaxed);
    s.decay = decay.load (std::memory_order_relaxed);
    s.sendA = sendA.load (std::memory_order_relaxed);
    s.sendB = sendB.load (std::memory_order_relaxed);
    s.muted = muted.load (std::memory_order_relaxed);
}

PadParams DrumPad::getParams() const
{
    std::lock_guard<std::mutex> lock (paramLock);
    auto p = params;
    // The seven live fields in the returned record come from the atomics, not the stored copy.
    live.copyInto (p);
    return p;
}

void DrumPad::setParams (const PadParams& newParams)
{
    std::lock_guard<std::mutex> lock (paramLock);
    params = newParams;
    live.storeFrom (params);
    // The mode is also kept in an atomic so pickSample can read it without taking paramLock.
    rrMode.store (params.rrMode, std::memory_order_relaxed);
    snapshot.store (PadSnapshot::fromParams (params));
    effects.setSettings (params);
}

void DrumPad::setRoundRobinMode (RoundRobinMode mode)
{
    // The atomic is stored before the lock is taken, so pickSample sees the new mode at once. The
    // snapshot and effects are not rebuilt for a mode change.
    rrMode.store (mode, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock (paramLock);
    params.rrMode = mode;
}

void DrumPad::prepare (double sampleRate)
{
    std::lock_guard<std::mutex> lock (paramLock);
    effects.prepare (sampleRate);
}

PadSample DrumPad::decode (const juce::File& file, juce::AudioFormatManager& formats,
                           const std::function<bool (int64_t declaredSamples)>& admit)
{
    const auto path = file.getFullPathName().toStdString();
    try
    {
        std::string why;
        // Regular files of their own format (by signature) within the size limit only.
        auto reader = safeRead::openAudio (formats, file, why, maxSampleSamples, true);
        if (reader == nullptr)
        {
            spdlog::error ("DrumPad: cannot read '{}' ({})", path, why);
            return {};
        }

        const auto frames = reader->lengthInSamples;
        // JUCE pads a truncated WAV or AIFF with silence; refuse it instead, which also keeps a
        // damaged header from making us allocate what it claims.
        if (frames <= 0 || frames > std::numeric_limits<int>::max())
        {
            spdlog::error ("DrumPad: cannot read '{}'", path);
            return {};
        }
        // admit sees frames times channels, e.g. 48000 stereo frames as 96000. A refusal returns
        // an empty sample before any decoding.
        if (admit && ! admit ((int64_t) frames * (int64_t) reader->numChannels))
            return {};

        // Decoded in blocks; a loader cancelled by its owner stops between two blocks.
        auto decoded = safeRead::decodeAll (*reader, BackgroundTasks::currentCancelFlag(), maxSampleSamples);
        if (decoded == nullptr)
        {
            if (BackgroundTasks::currentTaskCancelled())
                spdlog::info ("DrumPad: loading '{}' cancelled", path);
            else
                spdlog::error ("DrumPad: cannot read '{}'", path);
            return {};
        }

        PadSample result;
        result.sampleRate = (float) reader->sampleRate;
        // The byte size comes from the reader's stream when it has one, and from the file on disk
        // otherwise.
        result.fileBytes = reader->input != nullptr ? (int64_t) reader->input->getTotalLength() : file.getSize();
        result.buffer = std::make_shared<SampleBuffer> (std::move (*decoded));
        return result;
    }
    catch (const std::exception&)
    {
        spdlog::error ("DrumPad: cannot read '{}'", path);
        return {};
    }
}

DrumPad::Slot DrumPad::makeSlot (const juce::File& file, PadSample decoded, VelocityRange layer)
{
    // The slot name is the file name without extension; an unset layer becomes a
    // default-constructed VelocityRange.
    return { std::move (decoded.buffer), file.getFileNameWithoutExtension().toStdString(), file, decoded.sampleRate,
             layer.isSet() ? layer : VelocityRange {}, decoded.fileBytes };
}

void DrumPad::logInstalled (int slot, const Slot& s)
{
    spdlog::info ("DrumPad: slot {} ← '{}' ({} ch, {} smp, {:.0f} Hz)", slot, s.file.getFileName().toStdString(),
                  s.buffer->getNumChannels(), s.buffer->getNumSamples(), (double) s.sampleRate);
}

void DrumPad::emptySlotsLocked (std::vector<SharedSample>& released)
{
    // Every slot is reset, not just the first sampleCount. Buffers are moved out so they are freed
    // after sampleLock is released, not under it.
    for (auto& s : slots)
    {
        if (s.buffer != nullptr)
            released.push_back (std::move (s.buffer));
        s = Slot {};
    }
    sampleCount = 0;
}

void DrumPad::release (std::vector<SharedSample>& released)
{
    // With a pool, buffers are retired to it instead of being destroyed here, and collect is run
    // on each release.
    if (releasePool != nullptr)
    {
        for (auto& b : released)
            releasePool->retire (std::move (b));
        releasePool->collect();
    }
    released.clear(); // without a pool no audio thread can hold these
}

bool DrumPad::loadSample (const juce::File& file, juce::AudioFormatManager& formats, VelocityRange layer)
{
    // Decode outside the lock, so a hit is only silent for the moment the slots change.
    return loadSample (file, decode (file, formats), layer);
}

bool DrumPad::loadSample (const juce::File& file, PadSample decoded, VelocityRange layer)
{
    // A file that cannot be decoded leaves the pad as it was: the user keeps the sound they had.
    if (decoded.buffer == nullptr)
        return false;

    // Only pointer moves happen under the lock (the audio thread try-locks it for every hit);
    // the slot is built before and the log line written after.
    auto slot = makeSlot (file, std::move (decoded), layer);
    // A copy is kept for the log line, since slot itself is moved into the array under the lock.
    const Slot installed = slot;
    std::vector<SharedSample> released;
    // Reserving maxVariations entries lets emptySlotsLocked push without reallocating while
    // sampleLock is held.
    released.reserve ((size_t) maxVariations);
    {
        std::lock_guard<std::mutex> lock (sampleLock);
        emptySlotsLocked (released);
        slots[0] = std::move (slot);
        sampleCount = 1;
        // Round-robin state restarts with the new sample set, so the first hits begin from the
        // start of the cycle.
        std::fill (std::begin (rrCounters), std::end (rrCounters), 0);
        rrLast = -1;
    }
    logInstalled (0, installed);
    release (released);
    // A successful replacement forgets remembered files; DrumKit::load sets the list again
    // afterwards.
    setMissing ({});
    return true;
}

bool DrumPad::isFull() const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return sampleCount >= maxVariations;
}

bool DrumPad::addVariation (const juce::File& file, juce::AudioFormatManager& formats, VelocityRange layer)
{
    if (isFull()) // before decoding: a full pad costs nothing
    {
        spdlog::warn ("DrumPad: max {} variations reached; ignoring '{}'", maxVariations, file.getFileName().toStdString());
        return false;
    }
    return addVariation (file, decode (file, formats), layer);
}

bool DrumPad::addVariation (const juce::File& file, PadSample decoded, VelocityRange layer)
{
    if (decoded.buffer == nullptr)
        return false;

    auto slot = makeSlot (file, std::move (decoded), layer);
    const Slot installed = slot;
    int index = -1;
    {
        std::lock_guard<std::mutex> lock (sampleLock);
        if (sampleCount < maxVariations) // another loader may have filled the pad meanwhile
        {
            index = sampleCount;
            slots[(size_t) index] = std::move (slot);
            ++sampleCount;
        }
    }
    if (index < 0)
    {
        spdlog::warn ("DrumPad: max {} variations reached; ignoring '{}'", maxVariations, file.getFileName().toStdString());
        return false;
    }
    logInstalled (index, installed);
    return true;
}

void DrumPad::setMissing (std::vector<RememberedSample> samples)
{
    // Unset layers are normalised to the default range before storing, as makeSlot does for loaded
    // slots.
    for (auto& r : samples)
        r.layer = r.layer.isSet() ? r.layer : VelocityRange {};
    std::lock_guard<std::mutex> lock (missingLock);
    missing = std::move (samples);
}

std::vector<RememberedSample> DrumPad::getMissing() const
{
    std::lock_guard<std::mutex> lock (missingLock);
    return missing;
}

std::vector<juce::File> DrumPad::getMissingFiles() const
{
    std::vector<juce::File> files;
    for (const auto& r : getMissing())
        files.push_back (r.file);
    return files;
}

std::vector<VelocityRange> DrumPad::getMissingLayers() const
{
    std::vector<VelocityRange> layers;
    for (const auto& r : getMissing())
        layers.push_back (r.layer);
    return layers;
}

void DrumPad::clearSamples()
{
    setMissing ({});
    std::vector<SharedSample> released;
    {
        std::lock_guard<std::mutex> lock (sampleLock);
        emptySlotsLocked (released);
        std::fill (std::begin (rrCounters), std::end (rrCounters), 0);
        rrLast = -1;
    }
    release (released);
}

int DrumPad::getSampleCount() const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return sampleCount;
}

bool DrumPad::hasSample() const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return sampleCount > 0 && slots[0].buffer != nullptr;
}

juce::File DrumPad::getSampleFile (int slot) const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    // A slot outside 0..sampleCount-1 gives an empty File; the other slot getters likewise return
    // an empty value, or -1 for the byte size.
    return slot >= 0 && slot < sampleCount ? slots[slot].file : juce::File();
}

std::string DrumPad::getSampleName (int slot) const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return slot >= 0 && slot < sampleCount ? slots[slot].name : std::string();
}

VelocityRange DrumPad::getSlotLayer (int slot) const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return slot >= 0 && slot < sampleCount ? slots[slot].layer : VelocityRange {};
}

int64_t DrumPad::getSlotFileBytes (int slot) const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    return slot >= 0 && slot < sampleCount ? slots[slot].fileBytes : -1;
}

// Raw pointers are valid only while the pad keeps these buffers; DrumKit::heldSamples uses them
// just to count distinct buffers.
void DrumPad::collectBuffers (std::vector<const SampleBuffer*>& out) const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    for (int i = 0; i < sampleCount; ++i)
        if (slots[i].buffer != nullptr)
            out.push_back (slots[i].buffer.get());
}

int DrumPad::getLayerCount() const
{
    std::lock_guard<std::mutex> lock (sampleLock);
    int count = 0;
    // Counts distinct set layers: slots with layers A, A, B and one unset give 2. The double loop
    // is bounded by maxVariations.
    for (int i = 0; i < sampleCount; ++i)
    {
        const auto& layer = slots[i].layer;
        bool seen = false;
        for (int j = 0; j < i && ! seen; ++j)
            seen = slots[j].layer == layer;
        count += layer.isSet() && ! seen ? 1 : 0;
    }
    return count;
}

// Maps 0..1 onto 1..127: 0.5 gives lround(63.5) = 64, anything above 1 gives 127, and zero,
// negatives and NaN give 1.
int DrumPad::layerVelocity (float velocity) noexcept
{
    if (! (velocity > 0.0f)) // also NaN
        return 1;
    return juce::jlimit (1, 127, (int) std::lround (juce::jmin (velocity, 1.0f) * 127.0f));
}

// Runs with sampleLock held by pickSample; it fills out with slot indices and returns how many it
// wrote.
int DrumPad::layerCandidates (int velocity, int (&out)[maxVariations]) const noexcept
{
    int count = 0;
    for (int i = 0; i < sampleCount; ++i)
        if (slots[i].layer.holds (velocity))
            out[count++] = i;
    if (count > 0)
        return count;

    // No range holds the velocity: the nearest range plays (the lower one when two are as near).
    int bestDistance = 1 << 30;
    VelocityRange best;
    for (int i = 0; i < sampleCount; ++i)
    {
        const auto& r = slots[i].layer; // every slot has a range here
        // The distance is measured from velocity to the range's nearer edge: velocity 10 with
        // range 20..40 gives 10, and velocity 100 gives 60.
        const int distance = velocity < r.lo ? r.lo - velocity : velocity - r.hi;
        if (distance < bestDistance || (distance == bestDistance && r.lo < best.lo))
        {
            bestDistance = distance;
            best = r;
        }
    }
    // Every slot sharing the nearest range becomes a candidate, so round robin still cycles among
    // them.
    for (int i = 0; i < sampleCount; ++i)
        if (slots[i].layer == best)
            out[count++] = i;
    return count;
}

SharedSample DrumPad::pickSample (double& rateOut, int velocity, bool waitForLock) noexcept
{
    // A busy lock when waitForLock is false makes the hit return an empty sample instead of
    // blocking.
    std::unique_lock<std::mutex> lock (sampleLock, std::defer_lock);
    if (waitForLock)
        lock.lock();
    else
        (void) lock.try_lock();
    if (! lock.owns_lock() || sampleCount <= 0)
        return {};

    int candidates[maxVariations];
    const int count = layerCandidates (juce::jlimit (1, 127, velocity), candidates);
    int index = 0;
    if (count > 1)
    {
        // An xorshift step on rrRandom, reduced modulo count; with three candidates it yields 0, 1
        // or 2.
        auto draw = [this, count]
        {
            uint32_t x = rrRandom;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            rrRandom = x;
            return (int) (x % (uint32_t) count);
        };

        switch (rrMode.load (std::memory_order_relaxed))
        {
            case RoundRobinMode::random:
                index = draw();
                break;
            case RoundRobinMode::randomNoRepeat:
                // Up to eight draws try to avoid the slot played last; if all eight repeat it, the
                // last draw plays anyway.
                for (int attempt = 0; attempt < 8; ++attempt)
                {
                    index = draw();
                    if (candidates[index] != rrLast)
                        break;
                }
                rrLast = candidates[index];
                break;
            case RoundRobinMode::sequential:
            default:
            {
                // The counter is keyed by the first candidate's slot, so each velocity layer
                // cycles on its own. Three candidates play positions 0, 1, 2, 0 in turn, and the
                // modulo keeps it in range if count changes.
                auto& counter = rrCounters[candidates[0]];
                index = counter % count;
                counter = (counter + 1) % count;
                break;
            }
        }
    }
    else if (count == 0)
    {
        return {};
    }

    // index so far is a position in candidates; this turns it into the slot number.
    index = candidates[index];
    const auto& slot = slots[index];
    if (slot.buffer == nullptr)
        return {};
    rateOut = slot.sampleRate;
    return slot.buffer;
}
} // namespace qora
