#include "KitScanner.h"

#include "engine/shared/SafeFileReader.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace qora
{
std::vector<juce::File> KitScanner::standardFolders()
{
    // Inside a plug-in this is the plug-in's own file (JUCE resolves the module that holds it).
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return {
        self.getParentDirectory().getChildFile ("Resources").getChildFile ("Kits"),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QORA").getChildFile ("Kits"),
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("QORA").getChildFile ("Kits"),
    };
}

std::optional<KitInfo> KitScanner::readHeader (const juce::File& kitFile)
{
    std::string why;
    const auto read = safeRead::readText (kitFile, safeRead::maxKitJsonBytes, why);
    if (! read.has_value())
    {
        spdlog::warn ("KitScanner: skipping '{}': {}", kitFile.getFullPathName().toStdString(), why);
        return std::nullopt;
    }
    const auto& text = *read;
    if (text.empty())
        return std::nullopt;
    if (! safeRead::jsonDepthWithin (text))
    {
        spdlog::warn ("KitScanner: skipping '{}': nested deeper than {} levels", kitFile.getFullPathName().toStdString(),
                      safeRead::maxJsonDepth);
        return std::nullopt;
    }
    try
    {
        const auto doc = nlohmann::json::parse (text);
        const auto folder = kitFile.getParentDirectory();
        KitInfo info;
        info.name = doc.value ("name", folder.getFileName().toStdString());
        info.description = doc.value ("description", std::string());
        info.author = doc.value ("author", std::string());
        info.version = doc.value ("version", std::string());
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

std::vector<KitInfo> KitScanner::scan() const
{
    auto folders = standardFolders();
    folders.insert (folders.end(), additionalFolders.begin(), additionalFolders.end());

    std::vector<KitInfo> kits;
    auto consider = [&kits] (const juce::File& kitFile)
    {
        if (kitFile.existsAsFile())
            if (auto info = readHeader (kitFile))
                kits.push_back (std::move (*info));
    };

    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;
        auto subfolders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
        subfolders.sort();
        for (const auto& sub : subfolders)
            consider (sub.getChildFile ("kit.json"));
        consider (folder.getChildFile ("kit.json"));
    }

    std::stable_sort (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
    {
        if (a.name != b.name)
            return a.name < b.name; // UTF-8 byte order is code point order
        return a.folder.getFullPathName().toStdString() < b.folder.getFullPathName().toStdString();
    });
    kits.erase (std::unique (kits.begin(), kits.end(), [] (const KitInfo& a, const KitInfo& b)
                { return a.folder.getFullPathName() == b.folder.getFullPathName(); }),
                kits.end());

    spdlog::info ("KitScanner: found {} kit(s)", kits.size());
    return kits;
}
} // namespace qora
