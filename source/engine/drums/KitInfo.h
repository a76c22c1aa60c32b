#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace qora
{
/** One installed kit as the library scan finds it. */
struct KitInfo
{
    std::string name;
    std::string description;
    std::string author;
    std::string version;
    juce::File folder;
    juce::File kitFile;
    /** A kit in another format (a Hydrogen drumkit.xml or an SFZ file, `kitFile`): choosing it imports it. */
    bool importable = false;
};
} // namespace qora
