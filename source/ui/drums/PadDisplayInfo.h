#pragma once

#include <juce_core/juce_core.h>

namespace qora
{
/** What a drum pad widget shows about its pad besides the sample name. */
struct PadDisplayInfo
{
    juce::String name = "---";
    juce::String abbreviation = "---";
    bool muted = false;
    bool soloed = false;
    bool mono = false;
};
} // namespace qora
