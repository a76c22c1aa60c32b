#include "QoraPlugin.h"

#include "StateDocument.h"
#include "engine/slicer/SliceToPad.h"
#include "ui/MainComponent.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace qora
{
QoraPlugin::QoraPlugin()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    spdlog::info ("QoraPlugin created.");
    stretchThread = std::make_unique<StretchThread> (slicePlayer);
    stretchThread->startThread (juce::Thread::Priority::low);
    releaseTimer.startTimer (500);
}

QoraPlugin::~QoraPlugin()
{
    releaseTimer.stopTimer();
    // Cancel, then join (no time limit: a cancelled pass or load ends within milliseconds), so
    // no worker outlives the engines it uses.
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
    if (layouts.inputBuses.size() > 0 && ! layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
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

    clock.updateFromHost (getPlayHead());
    clock.advance (n);

    // The sequencer sees the clock's tempo and its position at the end of this block.
    const auto position = clock.getPosition();
    slicePlayer.setHostTransport (clock.getBpm(), position.ppqPosition, position.playing);

    MidiEventBlock block; // on the stack: 256 × 16 bytes, no heap
    block.fill (midi, n, clock.getSamplePosition());
    midiEngine.process (block, n);

    if (slicerOwnsKeyboard.load (std::memory_order_relaxed) == 0)
    {
        drumEngine.process (buffer, midi, n);
    }
    else
    {
        drumEngine.process (buffer, emptyMidi, n); // sounding drum voices finish their tails
        routeNotesToSlicer (midi);
    }

    slicePlayer.render (buffer, n);

    // Never hand the host garbage: a non-finite sample silences the block and resets the voices.
    float probe = 0.0f; // stays 0 unless some sample is NaN or infinite
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            probe += data[i] * 0.0f;
    }
    if (probe != 0.0f || std::isnan (probe))
    {
        buffer.clear (0, n);
        drumEngine.resetAfterFault();
        slicePlayer.stopAllVoices(); // the fault may have come from a slice voice just as well
    }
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
        if (note >= 36 && note <= 51)
            slice = note - 36;
        else if (note >= 60 && note <= 75)
            slice = note - 60;
        if (slice < 0)
            continue;
        const int velocity = data[2];
        if (kind == 0x90 && velocity > 0)
            slicePlayer.noteOn (slice, (float) velocity * velocityScale);
        else
            slicePlayer.noteOff (slice);
    }
}

juce::AudioProcessorEditor* QoraPlugin::createEditor() { return new MainComponent (*this); }

void QoraPlugin::getStateInformation (juce::MemoryBlock& dest)
{
    const auto text = state::save (*this).dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    dest.append (text.data(), text.size());
}

void QoraPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto* begin = static_cast<const char*> (data);
        const auto document = nlohmann::json::parse (begin, begin + juce::jmax (0, sizeInBytes));
        state::restore (*this, document);
        spdlog::info ("QoraPlugin: state restored");
        stateRestored.store (true);
    }
    catch (const std::exception& e)
    {
        spdlog::error ("QoraPlugin: failed to restore state — {}", e.what());
    }
}
} // namespace qora
