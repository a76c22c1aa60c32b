#pragma once

#include <juce_core/juce_core.h>

#include <spdlog/spdlog.h>

#include <memory>

namespace qora
{
/**
    Where the plug-in's log lines go. A plug-in shares its process with the host, so it never
    writes to the host's standard output: lines go to a rotating file "morva.log" (1 MiB, three
    older files kept) in the folder "QORA/MORVA/logs" of the user's log folder, and also to
    standard error when the environment variable MORVA_LOG_STDERR is set to a non-empty value
    other than "0".
*/
namespace pluginLogging
{
    /** The folder that holds "morva.log". */
    juce::File logFolder();

    /** A logger writing to `folder`/morva.log (rotating) and, if asked, to standard error.
        Null when the folder cannot be created or the file cannot be opened. */
    std::shared_ptr<spdlog::logger> makeLogger (const juce::File& folder, bool alsoStandardError);

    /** True when MORVA_LOG_STDERR asks for standard error. */
    bool standardErrorRequested();

    /** Once per process (the plug-in's entry point): makes that logger the default one, unless
        the host process has configured the logging library's default logger itself. When no file
        can be opened, logging goes to standard error only if asked, else nowhere. */
    void install();
} // namespace pluginLogging
} // namespace qora
