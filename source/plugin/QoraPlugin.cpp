#include "QoraPlugin.h"

#include "StateDocument.h"
#include "ui/MainComponent.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace qora
{
QoraPlugin::QoraPlugin()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    spdlog::info ("QoraPlugin created.");
}

QoraPlugin::~QoraPlugin() = default;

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
    for (int i = 0; i < DrumEngine::numPads; ++i)
    {
        auto& pad = drumEngine.kit.getPad (i);
        auto params = pad.getParams();
        params.midiNote = 36 + i;
        pad.setParams (params);
    }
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

    MidiEventBlock block; // on the stack: 256 × 16 bytes, no heap
    block.fill (midi, n, clock.getSamplePosition());
    midiEngine.process (block, n);

    if (slicerOwnsKeyboard.load (std::memory_order_relaxed) == 0)
        drumEngine.process (buffer, midi, n);
    else
        drumEngine.process (buffer, emptyMidi, n); // sounding drum voices finish their tails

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
