#include "MainComponent.h"

#include "plugin/QoraPlugin.h"

namespace qora
{
MainComponent::MainComponent (QoraPlugin& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1220, 620);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff070608)); }
} // namespace qora
