/*
 * Finds sample files a project names that have moved, for the drum pads' remembered variations and
 * for the slicer's missing loop. `searchFolders` gathers the places to look, each with how many
 * sub-folder levels below it to walk. `FileIndex` walks those places once and keeps only files
 * whose names are wanted; `find` then picks a candidate by size and by how many trailing folder
 * names it shares with the old path. `resolve` drives a `Finder` over every missing entry and
 * loads what it returns. `resolveByName` and `locate` supply the two kinds of `Finder`.
 */
#include "Relocation.h"

#include "QoraPlugin.h"
#include "engine/drums/KitScanner.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <functional>

namespace qora::relocation
{
namespace
{
    /** What a missing file has become (none: still missing), given its path and known size. */
    using Finder = std::function<juce::File (const juce::File& missing, int64_t bytes)>;

    // An empty or non-directory folder is ignored. A folder already listed keeps the larger depth,
    // so a library folder added at 2 and then again as the kit folder at 0 stays at 2.
    void addPlace (std::vector<Place>& places, const juce::File& folder, int depth)
    {
        if (folder == juce::File() || ! folder.isDirectory())
            return;
        for (auto& p : places)
            if (p.folder == folder)
            {
                p.depth = std::max (p.depth, depth);
                return;
            }
        places.push_back ({ folder, depth });
    }

    /** How many of the last folder names the two files' paths share (…/KitA/Kick.wav and
        …/KitA/Kick.wav: 1 at least). */
    int sharedFolders (const juce::File& a, const juce::File& b)
    {
        // Walks both parents upward while their names match. For /Old/Drums/KitA/Kick.wav against
        // /New/Drums/KitA/Kick.wav, KitA and Drums match and Old against New stops it, giving 2. A
        // root's empty name or 32 levels also end the walk.
        auto x = a.getParentDirectory(), y = b.getParentDirectory();
        int shared = 0;
        while (shared < 32 && x.getFileName().isNotEmpty() && x.getFileName() == y.getFileName())
        {
            ++shared;
            x = x.getParentDirectory();
            y = y.getParentDirectory();
        }
        return shared;
    }

    /** Loads what `find` turns up for each missing file; returns how many were loaded. */
    int resolve (QoraPlugin& plugin, const Finder& find)
    {
        int resolved = 0;
        auto& kit = plugin.drumEngine.kit;
        // The first file found for an empty pad goes through `loadSample` and any later one
        // through `addVariation`, so a second found variation is added beside the first and does
        // not replace it.
        for (int index = 0; index < DrumKit::numPads; ++index)
        {
            auto& pad = kit.getPad (index);
            const auto missing = pad.getMissing();
            if (missing.empty())
                continue;
            // Entries that were not found, or that failed to load, are collected here and become
            // the pad's missing list again.
            std::vector<RememberedSample> still;
            for (const auto& m : missing)
            {
                const auto candidate = find (m.file, m.bytes);
                bool loaded = false;
                if (candidate.existsAsFile())
                    loaded = pad.getSampleCount() == 0 ? kit.loadSample (index, candidate, m.layer)
                                                       : kit.addVariation (index, candidate, m.layer);
                if (loaded)
                {
                    spdlog::info ("Relocation: pad {} found '{}' at '{}'", index + 1, m.file.getFileName().toStdString(),
                                  candidate.getFullPathName().toStdString());
                    ++resolved;
                }
                else
                {
                    still.push_back (m);
                }
            }
            pad.setMissing (std::move (still)); // after the loads, which forget the list
        }

        // The loop is looked for only while the slicer holds no file. Its size is passed as -1, so
        // `find` skips the size check.
        if (const auto loop = plugin.getMissingLoop(); loop.has_value() && plugin.slicer.getFile() == juce::File())
        {
            const juce::File file (juce::String::fromUTF8 (loop->file.c_str()));
            const auto candidate = find (file, -1);
            if (candidate.existsAsFile() && plugin.slicer.loadFile (candidate))
            {
                auto& slicer = plugin.slicer;
                // Clears the slicing the load produced, then reapplies the remembered markers and
                // then each remembered slice's params and tag by position.
                slicer.clearSlices();
                for (const auto m : loop->markers)
                    slicer.addMarker (m);
                for (size_t i = 0; i < loop->slices.size(); ++i)
                {
                    slicer.setSliceParams ((int) i, loop->slices[i].params);
                    if (loop->slices[i].tag.has_value())
                        slicer.setSliceTag ((int) i, *loop->slices[i].tag);
                }
                // The player gets the rebuilt slice table once, after every edit. Clearing the
                // missing loop stops `missingFiles` and later resolves from listing it.
                slicer.publishToEngine (plugin.slicePlayer);
                plugin.setMissingLoop (std::nullopt);
                spdlog::info ("Relocation: loop found '{}' at '{}'", file.getFileName().toStdString(),
                              candidate.getFullPathName().toStdString());
                ++resolved;
            }
        }
        return resolved;
    }
} // namespace

// Library folders go in first at depth 2. The kit folder and the folder of every loaded pad sample
// and of the loop go in at depth 0, meaning only their own files.
std::vector<Place> searchFolders (QoraPlugin& plugin)
{
    std::vector<Place> places;
    for (const auto& library : KitScanner::standardFolders())
        addPlace (places, library, 2); // the library, its kit folders and the folders inside a kit
    auto& kit = plugin.drumEngine.kit;
    addPlace (places, kit.getFolder(), 0);
    for (int index = 0; index < DrumKit::numPads; ++index)
    {
        const auto& pad = kit.getPad (index);
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            addPlace (places, pad.getSampleFile (slot).getParentDirectory(), 0);
    }
    if (plugin.slicer.getFile() != juce::File())
        addPlace (places, plugin.slicer.getFile().getParentDirectory(), 0);
    return places;
}

// Each place is walked breadth-first. `seen` spans all places, so each folder is listed once, and
// `entries` counts across all places. Hitting the limit returns at once, leaving an index of what
// was listed so far.
FileIndex::FileIndex (const std::vector<Place>& places, const std::set<juce::String>& names, int maxEntries)
{
    // Deepest first, so a folder that two places reach is listed with the most levels below it.
    auto ordered = places;
    // The sort is stable, so places of equal depth keep the order `searchFolders` gave.
    std::stable_sort (ordered.begin(), ordered.end(), [] (const Place& a, const Place& b) { return a.depth > b.depth; });
    std::set<juce::String> seen;
    int entries = 0;
    for (const auto& place : ordered)
    {
        std::deque<Place> queue { place };
        while (! queue.empty())
        {
            const auto [folder, depth] = queue.front();
            queue.pop_front();
            if (! seen.insert (folder.getFullPathName()).second)
                continue;
            ++listed;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                // Every entry counts against the limit, files and folders alike, wanted or not.
                // With `maxEntries` 200000, the walk stops on the 200001st entry.
                if (++entries > maxEntries)
                {
                    spdlog::warn ("Relocation: stopped looking after {} files and folders; the rest of '{}' is not searched",
                                  maxEntries, folder.getFullPathName().toStdString());
                    return;
                }
                const auto& file = entry.getFile();
                if (entry.isDirectory())
                {
                    // Depth falls by one per level: library 2, kit folder 1, folder inside a kit
                    // 0, whose sub-folders are not queued.
                    if (depth > 0 && ! file.isSymbolicLink())
                        queue.push_back ({ file, depth - 1 });
                }
                else if (names.count (file.getFileName()) > 0)
                {
                    // Only wanted names are stored, each with the size the iterator reports, for
                    // `find` to compare.
                    byName[file.getFileName()].push_back ({ file, entry.getFileSize() });
                }
            }
        }
    }
}

juce::File FileIndex::find (const juce::File& missing, int64_t bytes) const
{
    const auto it = byName.find (missing.getFileName());
    if (it == byName.end())
        return {};
    std::vector<juce::File> best;
    int bestShared = -1;
    for (const auto& found : it->second)
    {
        // `bytes` of -1 means the size is unknown, so every file of that name stays a candidate.
        if (bytes >= 0 && found.bytes != bytes)
            continue; // another file that happens to share the name
        const int shared = sharedFolders (missing, found.file);
        // A strictly better match clears the list and an equal one joins it. For missing
        // /Old/KitA/Kick.wav, /New/KitA/Kick.wav (1) beats /New/KitB/Kick.wav (0).
        // /A/KitA/Kick.wav and /B/KitA/Kick.wav would tie at 1, so none is returned.
        if (shared > bestShared)
            best.clear();
        if (shared >= bestShared)
        {
            bestShared = shared;
            best.push_back (found.file);
        }
    }
    if (best.size() == 1)
        return best.front();
    if (best.size() > 1)
        spdlog::warn ("Relocation: {} files could be '{}'; it stays missing until it is located by hand", best.size(),
                      missing.getFullPathName().toStdString());
    return {};
}

int resolveByName (QoraPlugin& plugin, const std::vector<Place>& places)
{
    // Only files that are gone are looked for: one that is there but could not be read has not moved.
    std::set<juce::String> names;
    for (const auto& f : missingFiles (plugin))
        if (! f.existsAsFile())
            names.insert (f.getFileName());
    if (names.empty())
        return 0;
    const FileIndex index (places, names);
    return resolve (plugin, [&index] (const juce::File& missing, int64_t bytes) {
        // A missing entry whose file exists again is given no candidate, so it stays missing.
        return missing.existsAsFile() ? juce::File() : index.find (missing, bytes);
    });
}

int locate (QoraPlugin& plugin, const juce::File& missing, const juce::File& found)
{
    if (! found.existsAsFile())
        return 0;
    const auto oldFolder = missing.getParentDirectory();
    const auto newFolder = found.getParentDirectory();
    // The pointed-at file stands in for `missing`. Any other missing file from the same old folder
    // is tried under its own name in the new folder, and `resolve` loads it only if it exists
    // there. Sizes are not compared here.
    return resolve (plugin, [&] (const juce::File& file, int64_t) {
        if (file == missing)
            return found;
        if (file.getParentDirectory() == oldFolder)
            return newFolder.getChildFile (file.getFileName());
        return juce::File();
    });
}

std::vector<juce::File> missingFiles (QoraPlugin& plugin)
{
    std::vector<juce::File> files;
    for (int index = 0; index < DrumKit::numPads; ++index)
        for (const auto& f : plugin.drumEngine.kit.getPad (index).getMissingFiles())
            files.push_back (f);
    // Uses the same condition as `resolve`: a loop counts as missing only while the slicer holds
    // no file.
    if (const auto loop = plugin.getMissingLoop(); loop.has_value() && plugin.slicer.getFile() == juce::File())
        files.push_back (juce::File (juce::String::fromUTF8 (loop->file.c_str())));
    return files;
}
} // namespace qora::relocation
