#include "QoraPlugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qora::QoraPlugin();
}
