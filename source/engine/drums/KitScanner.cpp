/*
 * Scans the file system for drum kits in two ways. `scan` walks the standard folders and then the
 * additional ones, reads each kit.json it finds in a folder or one level below through
 * `readHeader`, and keeps the kit's name, description, author and version. `scanImportable`
 * gathers kits in other formats, Hydrogen drumkit.xml heads and SFZ files, and marks them
 * importable without parsing them in full. Both lists are sorted by name and then by path, and a
 * file reached twice through overlapping folders is kept once. Nothing is cached, so each call
 * reads the disk again.
 */
#include "KitScanner.h"
#include "engine/shared/ProductPlaces.h"

#include "KitImport.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/shared/SafeXml.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace qora
{
// Callers rely on this order: `scanImportable` drops the first entry, the bundled kits.
std::vector<juce::File> KitScanner::standardFolders()
{
    // Inside a plug-in this is the plug-in's own file (JUCE resolves the module that holds it).

    return {
        product::bundledKits(),
        product::kitLibrary (juce::File::userDocumentsDirectory),
        product::kitLibrary (juce::File::userMusicDirectory),
    };
}

std::optional<KitInfo> KitScanner::readHeader (const juce::File& kitFile)
{
    std::string why;
    const auto read = safeRead::readText (kitFile, safeRead::maxKitJsonBytes, why);
    // A failed read is logged with the reason the reader puts in `why` and then skipped; an empty
    // file falls to the next check and is skipped without a warning.
    if (! read.has_value())
    {
        spdlog::warn ("KitScanner: skipping '{}': {}", kitFile.getFullPathName().toStdString(), why);
        return std::nullopt;
    }
    if (read->empty())
        return std::nullopt;
    try
    {
        // A parse failure is thrown so that it reaches the same warning as a nlohmann type error,
        // which `value` throws when a key holds the wrong type, such as "name": 3.
        const auto doc = safeRead::parseJson (read->data(), read->size(), safeRead::maxKitJsonBytes, why);
        if (! doc.has_value())
            throw std::runtime_error (why);
        const auto folder = kitFile.getParentDirectory();
        KitInfo info;
        // A kit without a name takes its folder's, so ".../Kits/Rock/kit.json" is listed as
        // "Rock".
        info.name = doc->value ("name", folder.getFileName().toStdString());
        info.description = doc->value ("description", std::string());
        info.author = doc->value ("author", std::string());
        info.version = doc->value ("version", std::string());
        info.folder = folder;
        info.kitFile = kitFile;
        return info;
    }
    catch (const std::exception& e)
    {
        spdlog::warn ("KitScanner: failed to parse '{}': {}", kitFile.getFullPathName().toStdString(), e.what());
        return std::nullopt;
    }
}

std::vector<juce::File> KitScanner::standardHydrogenFolders()
{
    return {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".hydrogen/data/drumkits"),
        juce::File ("/usr/share/hydrogen/data/drumkits"),
    };
}

namespace
{
    /** The text of the first <tag> element in the head of a Hydrogen drumkit.xml (its own name, author). */
    std::string headerElement (const juce::String& head, const char* tag)
    {
        const auto open = juce::String ("<") + tag + ">";
        // Only the first opening tag counts, and the closing tag is searched for from there. If
        // the 16 KB head ends before the closing tag, the result is empty and the caller falls
        // back to the folder name.
        const int at = head.indexOf (open);
        if (at < 0)
            return {};
        const int end = head.indexOf (at, juce::String ("</") + tag + ">");
        if (end < 0)
            return {};
        const auto inner = head.substring (at + open.length(), end);
        std::string ignored;
        // If the wrapped text does not parse, the raw trimmed text is used instead, entities and
        // all.
        if (const auto element = safeXml::parse ("<x>" + inner + "</x>", ignored)) // entities such as &amp;
            return element->getAllSubText().trim().toStdString();
        return inner.trim().toStdString();
    }

    void sortAndDeduplicate (std::vector<KitInfo>& kits)
    {
        // Sorting by name and then path puts two entries for one file next to each other, because
        // both carry the same name. `std::unique` needs that, since it removes only adjacent
        // duplicates.
        std::stable_sort (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
        {
            if (a.name != b.name)
                return a.name < b.name;
            return a.kitFile.getFullPathName().toStdString() < b.kitFile.getFullPathName().toStdString();
        });
        kits.erase (std::unique (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
                    { return a.kitFile.getFullPathName() == b.kitFile.getFullPathName(); }),
                    kits.end());
    }
} // namespace

std::vector<KitInfo> KitScanner::scanImportable() const
{
    std::vector<KitInfo> kits;
    for (const auto& folder : hydrogenFolders)
    {
        if (! folder.isDirectory())
            continue;
        // Each subfolder is a candidate kit. Symbolic links are followed, so a linked kit folder
        // is found too.
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
        {
            const auto xml = sub.getChildFile ("drumkit.xml");
            if (! safeRead::isRegularFile (xml))
                continue;
            // Only the head is read: the name and author come before the instruments.
            juce::MemoryBlock block;
            // If the file cannot be opened, the block stays empty and the kit is still listed,
            // under its folder name and with no author.
            if (juce::FileInputStream in (xml); in.openedOk())
                in.readIntoMemoryBlock (block, 16384);
            const auto head = kitImport::textFromBytes ((const char*) block.getData(), block.getSize());
            KitInfo info;
            info.name = headerElement (head, "name");
            if (info.name.empty())
                info.name = sub.getFileName().toStdString();
            info.author = headerElement (head, "author");
            info.description = "Hydrogen drumkit";
            info.folder = sub;
            info.kitFile = xml;
            info.importable = true;
            kits.push_back (std::move (info));
        }
    }

    auto folders = standardFolders();
    folders.erase (folders.begin()); // the kits beside the plug-in are ours
    folders.insert (folders.end(), additionalFolders.begin(), additionalFolders.end());
    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;
        // SFZ files are taken directly in the folder and one level below, not deeper.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.sfz", juce::File::FollowSymlinks::yes);
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
            files.addArray (sub.findChildFiles (juce::File::findFiles, false, "*.sfz", juce::File::FollowSymlinks::yes));
        for (const auto& sfz : files)
        {
            KitInfo info;
            // SFZ kits are named after their file, so "Jazz.sfz" is listed as "Jazz".
            info.name = sfz.getFileNameWithoutExtension().toStdString();
            info.description = "SFZ";
            info.folder = sfz.getParentDirectory();
            info.kitFile = sfz;
            info.importable = true;
            kits.push_back (std::move (info));
        }
    }
    sortAndDeduplicate (kits);
    spdlog::info ("KitScanner: found {} importable kit(s)", kits.size());
    return kits;
}

std::vector<KitInfo> KitScanner::scan() const
{
    auto folders = standardFolders();
    folders.insert (folders.end(), additionalFolders.begin(), additionalFolders.end());

    std::vector<KitInfo> kits;
    auto consider = [&kits] (const juce::File& kitFile)
    {
        // `existsAsFile` rules out folders without a kit.json before any read, so those folders
        // cause no warning.
        if (kitFile.existsAsFile())
            if (auto info = readHeader (kitFile))
                kits.push_back (std::move (*info));
    };

    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;
        auto subfolders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
        // Directory listing order depends on the file system; sorting makes the order of reads and
        // warnings repeatable.
        subfolders.sort();
        for (const auto& sub : subfolders)
            consider (sub.getChildFile ("kit.json"));
        // A kit.json in the library folder itself counts as a kit whose folder is the library
        // folder.
        consider (folder.getChildFile ("kit.json"));
    }

    std::stable_sort (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
    {
        if (a.name != b.name)
            return a.name < b.name; // UTF-8 byte order is code point order
        return a.folder.getFullPathName().toStdString() < b.folder.getFullPathName().toStdString();
    });
    // Entries for one folder, for instance when an additional folder repeats a standard one, carry
    // the same name and so sit side by side after the sort; only the first is kept.
    kits.erase (std::unique (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
                { return a.folder.getFullPathName() == b.folder.getFullPathName(); }),
                kits.end());

    spdlog::info ("KitScanner: found {} kit(s)", kits.size());
    return kits;
}
} // namespace qora
