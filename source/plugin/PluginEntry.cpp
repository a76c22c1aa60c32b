#include "PluginLogging.h"
#include "QoraPlugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    qora::pluginLogging::install(); // never the host's standard output
    return new qora::QoraPlugin (qora::FactoryContent::installed()); // a new instance plays at once
}
