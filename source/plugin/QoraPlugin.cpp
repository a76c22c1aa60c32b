#include "QoraPlugin.h"

#include "StateDocument.h"
#include "ui/MainComponent.h"

#include <spdlog/spdlog.h>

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
