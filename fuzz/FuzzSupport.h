#pragma once

// Shared by the fuzz targets: quiet logging and a scratch folder removed when the run ends.

#include <juce_core/juce_core.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

namespace qora::fuzz
{
/** Logging off (a log line per input would dominate the run). */
inline void quietLogs() { spdlog::set_level (spdlog::level::off); }

/** A folder of our own under the temporary folder, deleted at exit. */
inline const juce::File& scratchFolder (const char* name)
{
    struct Scratch
    {
        juce::File folder;
        ~Scratch() { folder.deleteRecursively(); }
    };
    static const Scratch scratch { [name] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile (juce::String ("morva-fuzz-") + name + "-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }() };
    return scratch.folder;
}
} // namespace qora::fuzz
