#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qora
{
class QoraPlugin;

/** The plug-in window. */
class MainComponent : public juce::AudioProcessorEditor
{
public:
    explicit MainComponent (QoraPlugin& processor);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;

private:
    QoraPlugin& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace qora
