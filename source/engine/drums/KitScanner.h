#pragma once

#include "KitInfo.h"

#include <optional>
#include <vector>

namespace qora
{
/**
    Finds installed kits: folders holding a kit.json, one level below the standard folders
    ("Resources/Kits" beside the plug-in file, "QORA/Kits" in the user's documents and music
    folders) and then below any additional folders. Synchronous; touches only the file system.
    Any non-audio thread.
*/
class KitScanner
{
public:
    KitScanner() = default;
    explicit KitScanner (std::vector<juce::File> extraFolders) : additionalFolders (std::move (extraFolders)) {}

    /** Sorted by name (code point order), then folder path; one entry per folder. */
    std::vector<KitInfo> scan() const;

    /**
        Kits in other formats, marked importable: Hydrogen kits (a drumkit.xml one level below
        `hydrogenFolders`) and SFZ files in the user's kit folders and the additional folders
        (directly in them and one level below). Sorted like `scan`; one entry per file.
    */
    std::vector<KitInfo> scanImportable() const;

    /** The user's Hydrogen data folder and the system's, where Hydrogen keeps its drumkits. */
    static std::vector<juce::File> standardHydrogenFolders();

    /** The three standard folders, in search order. */
    static std::vector<juce::File> standardFolders();

    /** Reads a kit.json header; nothing for an empty or broken document (with a warning). */
    static std::optional<KitInfo> readHeader (const juce::File& kitFile);

    std::vector<juce::File> additionalFolders;
    std::vector<juce::File> hydrogenFolders = standardHydrogenFolders();
};
} // namespace qora
