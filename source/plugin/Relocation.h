#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace qora
{
class QoraPlugin;

/**
    Finding the sample files a project names but that have moved: the drum variations a pad
    remembers as missing and the slicer's missing loop. Message thread, or the thread that
    restores the state (the loads run synchronously).
*/
namespace relocation
{
    /**
        The folders searched by file name: the kit's folder, the folders of every sample file the
        project holds (pads and loop), and every kit folder of the user's kit library.
    */
    std::vector<juce::File> searchFolders (QoraPlugin& plugin);

    /** Looks for every missing file by its name in `folders`; returns how many were found and loaded. */
    int resolveByName (QoraPlugin& plugin, const std::vector<juce::File>& folders);

    /**
        The user points at `found` for the missing file `missing`: it is loaded in its place, and
        every other missing file that lay in the same folder as `missing` is looked for under its
        name beside `found`. Returns how many missing files were resolved.
    */
    int locate (QoraPlugin& plugin, const juce::File& missing, const juce::File& found);

    /** Every missing file the project names (pads first, then the loop). */
    std::vector<juce::File> missingFiles (QoraPlugin& plugin);
} // namespace relocation
} // namespace qora
