#include "QoraPlugin.h"

#include "Relocation.h"
#include "engine/shared/ProductPlaces.h"
#include "StateDocument.h"
#include "engine/slicer/SliceToPad.h"
#include "engine/slicer/StretchPass.h"
#include "ui/MainComponent.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace qora
{
juce::AudioProcessor::BusesProperties QoraPlugin::busLayout()
{
    auto buses = BusesProperties().withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    for (int aux = 1; aux <= OutputBuses::numAux; ++aux)
        buses = buses.withOutput ("Aux " + juce::String (aux), juce::AudioChannelSet::stereo(), false);
    return buses;
}

QoraPlugin::QoraPlugin (std::optional<FactoryContent> defaultContent) : juce::AudioProcessor (busLayout())
{
    spdlog::info ("QoraPlugin created.");
    stretchThread = std::make_unique<StretchThread> (slicePlayer);
    stretchThread->setWatch (bpmSyncWatch(), 20);
    stretchThread->startThread (juce::Thread::Priority::low);
    releaseTimer.start (500);
    addOfflineWaits();
    if (defaultContent.has_value())
        defaults.start (*defaultContent);
}

void QoraPlugin::addOfflineWaits()
{
    // Each of these finishes on a thread of its own except the slicer's results, which the
    // message thread installs: the host's render thread may be that thread (then it installs them
    // itself while it waits) or another one (then the jobs' timer does, as in real time).
    offlineWait.add ("the factory kit and demo loop", [this] { return defaults.isLoading(); });
    offlineWait.add ("samples loading into pads", [this] { return padLoads.running() > 0; });
    offlineWait.add ("the slicer's import, TRANSIENT or DET result", [this] { return slicerJobs.hasPendingResult(); },
                     [this] {
                         if (juce::MessageManager::existsAndIsCurrentThread())
                             slicerJobs.applyFinished();
                     });
    offlineWait.add ("the BPM SYNC stretch", [this] { return stretchIsBehind(); },
                     [this] {
                         // One pass at a time: the worker reads the newest tempi when it starts.
                         if (stretchThread != nullptr && ! stretchThread->isBusy())
                             stretchThread->requestStretch (clock.getBpm(), slicer.getOriginalBpm());
                     });
}

bool QoraPlugin::stretchIsBehind() const
{
    if (stretchThread == nullptr || ! slicePlayer.bpmSync.load())
        return false;
    const double host = clock.getBpm();
    const double original = slicer.getOriginalBpm();
    const auto table = slicePlayer.tableSnapshot();
    if (host <= 0.0 || original <= 0.0 || table == nullptr)
        return false;
    return ! stretchCovers (slicePlayer.stretchedSetSnapshot().get(), *table, host, original);
}

QoraPlugin::~QoraPlugin()
{
    releaseTimer.stop();
    slicerJobs.cancelAndJoin();
    defaults.stop();
    // Cancel, then join (no time limit: a cancelled pass or a cancelled load ends within
    // milliseconds), so no worker outlives the engines it uses.
    if (stretchThread != nullptr)
        stretchThread->shutdown();
    stretchThread.reset();
    padLoads.cancelAndJoin();
}

void QoraPlugin::requestStretch (double hostBpm)
{
    if (stretchThread != nullptr)
        stretchThread->requestStretch (hostBpm, slicer.getOriginalBpm());
}

StretchThread::Watch QoraPlugin::bpmSyncWatch()
{
    // Holding the last table keeps its address from being reused by a later one.
    return [this, lastTable = std::shared_ptr<const SliceTable>(), lastHost = 0.0,
            lastOriginal = 0.0]() mutable -> std::optional<StretchThread::Request> {
        if (! slicePlayer.bpmSync.load())
        {
            lastTable.reset(); // switching BPM SYNC on again always asks for a fresh pass
            return std::nullopt;
        }
        auto table = slicePlayer.tableSnapshot();
        const double host = clock.getBpm();
        const double original = slicer.getOriginalBpm();
        if (table == nullptr || host <= 0.0 || original <= 0.0)
            return std::nullopt;
        if (table == lastTable && std::abs (host - lastHost) <= stretchTempoTolerance && original == lastOriginal)
            return std::nullopt;
        lastTable = std::move (table);
        lastHost = host;
        lastOriginal = original;
        return StretchThread::Request { host, original };
    };
}

juce::File QoraPlugin::renderSliceToPad (int pad, int slice, std::function<void (juce::String label)> onLoaded)
{
    return qora::renderSliceToPad (slicer, drumEngine.kit, pad, slice, std::move (onLoaded), padLoads);
}

juce::String QoraPlugin::applyAutoKit (std::function<void (int pad, juce::String label)> onPadLoaded)
{
    return qora::applyAutoKit (slicer, drumEngine.kit, std::move (onPadLoaded), padLoads);
}

bool QoraPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (const auto& in : layouts.inputBuses)
        if (! in.isDisabled())
            return false;
    if (layouts.outputBuses.isEmpty() || layouts.outputBuses.size() > OutputBuses::numBuses
        || layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

OutputBuses QoraPlugin::outputsOf (juce::AudioBuffer<float>& buffer) noexcept
{
    // Asked anew every block: a host may change which outputs are on between prepares.
    OutputBuses outputs;
    const int buses = juce::jmin (getBusCount (false), OutputBuses::numBuses);
    for (int bus = 0; bus < buses; ++bus)
    {
        const auto* b = getBus (false, bus);
        const int channels = b != nullptr && b->isEnabled() ? b->getNumberOfChannels() : 0;
        const int first = getChannelIndexInProcessBlockBuffer (false, bus, 0);
        if (channels < 1 || first < 0 || first + channels > buffer.getNumChannels())
            continue;
        outputs.buses[(size_t) bus] = { buffer.getWritePointer (first), buffer.getWritePointer (first + juce::jmin (1, channels - 1)) };
    }
    return outputs;
}

bool QoraPlugin::isOutputEnabled (int output) const
{
    const auto* bus = getBus (false, output);
    return bus != nullptr && bus->isEnabled();
}

void QoraPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    clock.prepare (sampleRate, maximumBlockSize);
    clock.setBpm (projectInfo.bpm);
    clock.setTimeSignature (projectInfo.numerator, projectInfo.denominator);
    midiEngine.prepare (sampleRate, maximumBlockSize, &clock);
    drumEngine.prepare (sampleRate, maximumBlockSize);
    drumEngine.kit.assignDefaultNotes();
    slicePlayer.prepare (sampleRate, maximumBlockSize);
    projectInfo.sampleRate = (int) sampleRate;
    spdlog::info ("QoraPlugin::prepareToPlay {}Hz / {} samples", sampleRate, maximumBlockSize);
}

void QoraPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        buffer.clear (0, n);
    const auto outputs = outputsOf (buffer);

    clock.updateFromHost (getPlayHead());
    // Offline, the block first waits (bounded) for the background work its sound depends on, at
    // the tempo the host gives it; in real time it never waits.
    const bool offline = isNonRealtime();
    if (offline)
        offlineWait.waitUntilReady();
    drumEngine.setRenderingOffline (offline);
    clock.advance (n);

    // The sequencer works on the host time this block covers, from its first sample.
    slicePlayer.setHostSpan (clock.getBlockSpan());

    MidiEventBlock block; // on the stack: 256 × 16 bytes, no heap
    block.fill (midi, n, clock.getSamplePosition());
    midiEngine.process (block, n);

    if (slicerOwnsKeyboard.load (std::memory_order_relaxed) == 0)
    {
        drumEngine.process (outputs, midi, n);
    }
    else
    {
        drumEngine.process (outputs, emptyMidi, n); // sounding drum voices finish their tails
        routeNotesToSlicer (midi);
    }

    const auto slicerOut = outputs.at (slicePlayer.output.load (std::memory_order_relaxed));
    if (slicerOut.left != nullptr)
    {
        float* channels[] = { slicerOut.left, slicerOut.right };
        juce::AudioBuffer<float> view (channels, slicerOut.right != slicerOut.left ? 2 : 1, n); // no allocation
        slicePlayer.render (view, n);
    }

    if (! outputIsSane (buffer, n))
    {
        buffer.clear (0, n);
        drumEngine.resetAfterFault();
        slicePlayer.stopAllVoices(); // the fault may have come from a slice voice just as well
    }
}

bool QoraPlugin::outputIsSane (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Never hand the host garbage: a non-finite sample, or one beyond the ceiling (which no sound
    // of ours reaches unless a value has gone wild), silences the block and resets the voices.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        bool sane = true;
        for (int i = 0; i < n; ++i)
            sane = sane & (std::abs (data[i]) <= outputCeiling); // false for NaN as well
        if (! sane)
            return false;
    }
    return true;
}

void QoraPlugin::routeNotesToSlicer (const juce::MidiBuffer& midi) noexcept
{
    constexpr float velocityScale = 1.0f / 127.0f;
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;
        const int kind = data[0] & 0xF0;
        if (kind != 0x90 && kind != 0x80)
            continue;
        const int note = data[1];
        int slice = -1;
        if (note >= product::firstNote && note < product::firstNote + SlicePlayer::numSlots)
            slice = note - product::firstNote;
        else if (note >= product::secondSliceNote && note < product::secondSliceNote + SlicePlayer::numSlots)
            slice = note - product::secondSliceNote;
        if (slice < 0)
            continue;
        const int velocity = data[2];
        const int offset = juce::jmax (0, metadata.samplePosition);
        if (kind == 0x90 && velocity > 0)
            slicePlayer.noteOnAt (slice, (float) velocity * velocityScale, offset);
        else
            slicePlayer.noteOffAt (slice, offset);
    }
}

std::optional<MissingLoop> QoraPlugin::getMissingLoop() const
{
    std::lock_guard<std::mutex> lock (missingLoopLock);
    return missingLoop;
}

void QoraPlugin::setMissingLoop (std::optional<MissingLoop> loop)
{
    std::lock_guard<std::mutex> lock (missingLoopLock);
    missingLoop = std::move (loop);
}

juce::AudioProcessorEditor* QoraPlugin::createEditor()
{
    defaults.settle(); // the editor shows and edits the kit and the slicer: the load must be done
    return new MainComponent (*this);
}

void QoraPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    // A new instance's factory content is part of what it plays: a host that saves right after
    // creating it (or makes a new instance from the saved state, as hosts do on a sample-rate
    // change) must not keep half of it. The load needs no other thread, so this cannot hang.
    defaults.settle();
    // Nothing throws out of here: should building fail, the host gets the last good document.
    savedDocument.save (dest, [this] {
        const auto still = defaults.lockForSave(); // and no take-over starts meanwhile
        return state::save (*this).dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

void QoraPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto* text = static_cast<const char*> (data);
        const auto size = (size_t) juce::jmax (0, sizeInBytes);
        const auto restored = state::parseText (text, size); // nothing changes unless all of it is valid
        defaults.withdraw(); // the project wins: nothing of the defaults may stay in it
        // Nor a late import or TRANSIENT of before: none lands while the document goes in.
        slicerJobs.replaceSlicing ([&] {
            state::apply (*this, restored);
            relocation::resolveByName (*this, relocation::searchFolders (*this)); // moved samples found by name
        });
        history.projectReplaced.store (true); // a whole project is no edit to take back
        savedDocument.restored (text, size);
        spdlog::info ("QoraPlugin: state restored");
        stateRestored.store (true);
    }
    catch (const std::exception& e)
    {
        spdlog::error ("QoraPlugin: failed to restore state — {}", e.what());
    }
    catch (...)
    {
        spdlog::error ("QoraPlugin: failed to restore state — unknown error");
    }
}
} // namespace qora
