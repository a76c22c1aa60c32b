#include "Relocation.h"

#include "QoraPlugin.h"
#include "engine/drums/KitScanner.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace qora::relocation
{
namespace
{
    using Finder = std::function<juce::File (const juce::File& missing)>;

    void addFolder (std::vector<juce::File>& folders, const juce::File& folder)
    {
        if (folder != juce::File() && folder.isDirectory() && std::find (folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back (folder);
    }

    /** Loads what `find` turns up for each missing file; returns how many were loaded. */
    int resolve (QoraPlugin& plugin, const Finder& find)
    {
        int resolved = 0;
        auto& kit = plugin.drumEngine.kit;
        for (int index = 0; index < DrumKit::numPads; ++index)
        {
            auto& pad = kit.getPad (index);
            const auto missing = pad.getMissingFiles();
            const auto layers = pad.getMissingLayers();
            if (missing.empty())
                continue;
            std::vector<juce::File> stillMissing;
            std::vector<VelocityRange> stillMissingLayers;
            for (size_t i = 0; i < missing.size(); ++i)
            {
                const auto& file = missing[i];
                const auto layer = i < layers.size() ? layers[i] : VelocityRange {};
                const auto candidate = find (file);
                bool loaded = false;
                if (candidate.existsAsFile())
                    loaded = pad.getSampleCount() == 0 ? kit.loadSample (index, candidate, layer) : kit.addVariation (index, candidate, layer);
                if (loaded)
                {
                    spdlog::info ("Relocation: pad {} found '{}' at '{}'", index + 1, file.getFileName().toStdString(),
                                  candidate.getFullPathName().toStdString());
                    ++resolved;
                }
                else
                {
                    stillMissing.push_back (file);
                    stillMissingLayers.push_back (layer);
                }
            }
            pad.setMissingFiles (std::move (stillMissing), std::move (stillMissingLayers)); // after the loads, which forget the list
        }

        if (const auto loop = plugin.getMissingLoop(); loop.has_value() && plugin.slicer.getFile() == juce::File())
        {
            const juce::File file (juce::String::fromUTF8 (loop->file.c_str()));
            const auto candidate = find (file);
            if (candidate.existsAsFile() && plugin.slicer.loadFile (candidate))
            {
                auto& slicer = plugin.slicer;
                slicer.clearSlices();
                for (const auto m : loop->markers)
                    slicer.addMarker (m);
                for (size_t i = 0; i < loop->slices.size(); ++i)
                {
                    slicer.setSliceParams ((int) i, loop->slices[i].params);
                    if (loop->slices[i].tag.has_value())
                        slicer.setSliceTag ((int) i, *loop->slices[i].tag);
                }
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

std::vector<juce::File> searchFolders (QoraPlugin& plugin)
{
    std::vector<juce::File> folders;
    auto& kit = plugin.drumEngine.kit;
    addFolder (folders, kit.getFolder());
    for (int index = 0; index < DrumKit::numPads; ++index)
    {
        const auto& pad = kit.getPad (index);
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            addFolder (folders, pad.getSampleFile (slot).getParentDirectory());
    }
    if (plugin.slicer.getFile() != juce::File())
        addFolder (folders, plugin.slicer.getFile().getParentDirectory());
    for (const auto& library : KitScanner::standardFolders())
    {
        if (! library.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (library, false, "*", juce::File::findDirectories))
            addFolder (folders, entry.getFile());
    }
    return folders;
}

int resolveByName (QoraPlugin& plugin, const std::vector<juce::File>& folders)
{
    return resolve (plugin, [&folders] (const juce::File& missing) {
        for (const auto& folder : folders)
            if (const auto candidate = folder.getChildFile (missing.getFileName()); candidate.existsAsFile())
                return candidate;
        return juce::File();
    });
}

int locate (QoraPlugin& plugin, const juce::File& missing, const juce::File& found)
{
    if (! found.existsAsFile())
        return 0;
    const auto oldFolder = missing.getParentDirectory();
    const auto newFolder = found.getParentDirectory();
    return resolve (plugin, [&] (const juce::File& file) {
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
    if (const auto loop = plugin.getMissingLoop(); loop.has_value() && plugin.slicer.getFile() == juce::File())
        files.push_back (juce::File (juce::String::fromUTF8 (loop->file.c_str())));
    return files;
}
} // namespace qora::relocation
