/*
 * Resolves the sample paths a kit file names to regular files inside the kit folder. The
 * constructor normalises the folder path and resolves its links. `find` locates each distinct
 * written path once and caches the outcome, recording for a refused path up to three instruments
 * that asked for it. `report` then adds one line per refused path, in the order the paths were
 * first seen. A path must pass a text check against the folder and also lie inside the folder once
 * its links are resolved.
 */
#include "KitSampleFinder.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/shared/SafePath.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace qora::kitImport
{
namespace
{
    // Users beyond this count are only counted and shown as "and N more".
    constexpr size_t maxUsersNamed = 3;

    /**
        `path` (absolute) with empty and "." steps dropped and each ".." taking back the step
        before it; nullopt when a ".." would climb above "/".
    */
    std::optional<std::string> folded (const std::string& path)
    {
        std::vector<std::string> steps;
        size_t start = 0;
        // The loop runs to `start == size`, so the last step is read even without a trailing
        // slash. E.g. "/a/b/../c/./d" gives "/a/c/d", while "/.." gives nullopt.
        while (start <= path.size())
        {
            const auto end = std::min (path.find ('/', start), path.size());
            auto step = path.substr (start, end - start);
            if (step == "..")
            {
                if (steps.empty())
                    return std::nullopt;
                steps.pop_back();
            }
            else if (! step.empty() && step != ".")
                steps.push_back (std::move (step));
            start = end + 1;
        }
        std::string out;
        for (const auto& step : steps)
            out += "/" + step;
        return out.empty() ? std::string ("/") : out;
    }

    /** The path with every symbolic link resolved; empty when it does not exist. */
    std::string resolved (const std::string& path)
    {
        // `realpath` with a null buffer allocates the result, and the unique_ptr frees it with
        // `std::free`; a failure returns null, which gives an empty string.
        const std::unique_ptr<char, decltype (&std::free)> real (::realpath (path.c_str(), nullptr), &std::free);
        return real != nullptr ? std::string (real.get()) : std::string();
    }

    /** True when `path` lies inside `folder` (both folded, absolute). */
    bool isInside (const std::string& path, const std::string& folder)
    {
        // The trailing slash keeps "/kits/ab" from counting as inside "/kits/a". The strict length
        // test means the folder itself is not inside itself.
        const auto prefix = folder == "/" ? folder : folder + "/";
        return path.size() > prefix.size() && path.compare (0, prefix.size(), prefix) == 0;
    }

    std::string shown (const std::string& path)
    {
        const auto cut = shortened (path, 200);
        // Paths longer than 200 bytes are cut at a character boundary and marked with "..." inside
        // the quotes.
        return "'" + cut + (cut.size() < path.size() ? "...'" : "'");
    }
} // namespace

SampleFinder::SampleFinder (const juce::File& kitFolder)
{
    const auto path = kitFolder.getFullPathName().toStdString();
    // Only an absolute path starting with "/" sets `folder`; otherwise it stays empty and every
    // sample is reported as outside the kit folder.
    if (! path.empty() && path[0] == '/')
    {
        folder = folded (path).value_or (std::string());
        realFolder = resolved (folder);
    }
}

SampleFinder::Outcome SampleFinder::locate (const std::string& written) const
{
    Outcome outcome;
    std::string path = written;
    // Backslashes become slashes so paths written on Windows resolve; a relative path is joined to
    // the kit folder before folding.
    std::replace (path.begin(), path.end(), '\\', '/');
    const auto whole = folded (! path.empty() && path[0] == '/' ? path : folder + "/" + path);
    // The text check runs first, so a path that climbs out with ".." is refused before the file
    // system is touched.
    if (folder.empty() || ! whole.has_value() || ! isInside (*whole, folder))
    {
        outcome.why = "sample " + shown (written) + " is outside the kit folder";
        return outcome;
    }
    // A missing file, or a folder that could not be resolved, gives an empty result and is
    // reported as not found.
    const auto real = realFolder.empty() ? std::string() : resolved (*whole);
    if (real.empty())
        outcome.why = "sample not found " + shown (written);
    else if (! isInside (real, realFolder))
        outcome.why = "sample " + shown (written) + " leads outside the kit folder";
    else if (! safePath::isWellFormedUtf8 (real.c_str()))
        outcome.why = "sample " + shown (written) + " leads to a name that is not UTF-8";
    else if (const juce::File file (juce::String::fromUTF8 (real.c_str())); ! safeRead::isRegularFile (file))
        outcome.why = "sample " + shown (written) + " is not a regular file";
    else
        outcome.file = file;
    return outcome;
}

juce::File SampleFinder::find (const juce::String& path, const std::string& user)
{
    const auto key = path.toStdString();
    // Outcomes are keyed by the exact written text, so "a.wav" and "./a.wav" are located
    // separately even though they name the same file.
    auto [it, added] = outcomes.try_emplace (key);
    auto& outcome = it->second;
    if (added)
    {
        outcome = locate (key);
        // Only refused paths are queued for `report`, in the order they were first asked for.
        if (outcome.file == juce::File())
            leftOutOrder.push_back (key);
    }
    auto& users = outcome.users;
    // Each instrument is named at most once per refused path; found samples record no users.
    if (outcome.file == juce::File() && std::find (users.begin(), users.end(), user) == users.end())
    {
        if (users.size() < maxUsersNamed)
            users.push_back (user);
        else
            ++outcome.moreUsers;
    }
    return outcome.file;
}

void SampleFinder::report (LeftOut& unmapped) const
{
    for (const auto& key : leftOutOrder)
    {
        const auto& outcome = outcomes.at (key);
        std::string users;
        for (const auto& user : outcome.users)
            users += (users.empty() ? "" : ", ") + user;
        if (outcome.moreUsers > 0)
            users += " and " + std::to_string (outcome.moreUsers) + " more";
        // Each line reads like "Kick, Snare and 2 more: sample not found 'x.wav'".
        unmapped.add (users + ": " + outcome.why);
    }
}
} // namespace qora::kitImport
