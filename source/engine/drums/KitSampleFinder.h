#pragma once

#include "KitImport.h"

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace qora::kitImport
{
/**
    Finds the samples an imported kit file names, inside the kit's own folder only.

    A path is taken relative to the kit folder (or as it is when absolute; '\\' counts as '/').
    Its "." and ".." steps are folded in before anything touches the disk, so a ".." never
    passes through a symbolic link and a path that climbs above "/" resolves nowhere. The file
    is taken only when that path lies inside the kit folder, exists, still lies inside the kit
    folder with every symbolic link resolved (the folder's own links too), and is a regular file
    (no device, FIFO or socket; nothing is opened). The file returned is the resolved one.

    Every sample left out is reported once, by the path as written, with why and who named it.
    Lookups of the same path are answered from memory. Any thread except the audio thread.
*/
class SampleFinder
{
public:
    explicit SampleFinder (const juce::File& kitFolder);

    /** The file `path` names, or a default File when it is left out; `user` ("Kick", "region 3")
        is named in the report. */
    juce::File find (const juce::String& path, const std::string& user);

    /** One line per sample left out: "Kick, Tom: sample not found 'kick.wav'". */
    void report (LeftOut& unmapped) const;

private:
    struct Outcome
    {
        juce::File file;
        std::string why; // when left out
        std::vector<std::string> users;
        size_t moreUsers = 0;
    };

    Outcome locate (const std::string& path) const;

    std::string folder;     // the kit folder, its "." and ".." folded in
    std::string realFolder; // the same with symbolic links resolved; empty when it does not exist
    std::unordered_map<std::string, Outcome> outcomes;
    std::vector<std::string> leftOutOrder;
};
} // namespace qora::kitImport
