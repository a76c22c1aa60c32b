#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>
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
    /** A folder to search, and how many levels of sub-folders below it. */
    struct Place
    {
        juce::File folder;
        int depth = 0;
    };

    /**
        Where moved files are looked for by name: the files of the kit's folder, of the folders
        of every sample file the project holds (pads and loop), and of the user's kit library
        (each kit folder in it and the folders inside a kit).
    */
    std::vector<Place> searchFolders (QoraPlugin& plugin);

    /**
        The files of some names found in some places, listed once: each folder is listed at most
        once, links to folders are not followed, and the walk stops after `maxEntries` directory
        entries in all (with one log line), so a huge library costs a bounded time once per
        restore, however many files are missing.

        Which file a missing one has become, of several with its name: those of another size
        (when its size is known) are not it; of the rest, the one whose folders match the
        missing path's last folders furthest up. When that leaves more than one, or none, it
        cannot be told: the file stays missing (the editor's "Locate..." asks the user).
    */
    class FileIndex
    {
    public:
        static constexpr int defaultMaxEntries = 200000;

        FileIndex (const std::vector<Place>& places, const std::set<juce::String>& names,
                   int maxEntries = defaultMaxEntries);

        /** The file `missing` (of `bytes` bytes, -1: unknown) has become; none when it cannot be told. */
        juce::File find (const juce::File& missing, int64_t bytes) const;

        /** How many folders the walk listed. */
        int foldersListed() const noexcept { return listed; }

    private:
        struct Found
        {
            juce::File file;
            int64_t bytes;
        };
        std::map<juce::String, std::vector<Found>> byName;
        int listed = 0;
    };

    /** Looks for every missing file in `places` (one FileIndex); returns how many were found and loaded. */
    int resolveByName (QoraPlugin& plugin, const std::vector<Place>& places);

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
