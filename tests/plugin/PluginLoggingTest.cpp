/*
 * Checks the plugin logger factory. It builds exactly one rotating file sink, adds a
 * standard-error sink only when asked, and writes each line to the file at once. It also returns
 * no logger for a folder that cannot be created, and reads the environment variable that requests
 * standard error.
 */
#include "plugin/PluginLogging.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>

using namespace qora;

TEST (PluginLogging, LinesGoToARotatingFileAndToStandardErrorOnlyWhenAsked)
{
    test::TempFolder temp;
    for (const bool withStandardError : { false, true })
    {
        SCOPED_TRACE (withStandardError);
        // Each pass gets its own folder, so the two loggers never share a log file.
        const auto folder = temp.path().getChildFile (withStandardError ? "with" : "without").getChildFile ("logs");
        auto logger = pluginLogging::makeLogger (folder, withStandardError);
        ASSERT_NE (logger, nullptr);
        int files = 0, standardError = 0, others = 0;
        for (const auto& sink : logger->sinks())
        {
            // Sinks are sorted by their dynamic type; anything that is neither a rotating file
            // sink nor a standard-error sink counts as other.
            if (std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt> (sink) != nullptr)
                ++files;
            else if (std::dynamic_pointer_cast<spdlog::sinks::stderr_sink_mt> (sink) != nullptr)
                ++standardError;
            else
                ++others; // standard output above all: never
        }
        EXPECT_EQ (files, 1);
        EXPECT_EQ (standardError, withStandardError ? 1 : 0);
        EXPECT_EQ (others, 0);

        // Every line reaches the file at once (a host may end the process at any moment).
        logger->info ("QoraPlugin created.");
        // The file is read straight after the call, with no explicit flush, so the line must
        // already be on disk.
        EXPECT_TRUE (folder.getChildFile ("morva.log").loadFileAsString().contains ("[info] QoraPlugin created."));
    }

    // A folder that cannot be made gives no logger (install then falls back).
    const auto blocker = temp.file ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The parent is a plain file, so a folder beneath it cannot be created.
    EXPECT_EQ (pluginLogging::makeLogger (blocker.getChildFile ("logs"), false), nullptr);

    EXPECT_TRUE (pluginLogging::logFolder().isAChildOf (juce::FileLogger::getSystemLogFileFolder()));
}

TEST (PluginLogging, TheEnvironmentVariableAsksForStandardError)
{
    struct Case
    {
        const char* value; // nullptr: unset
        bool requested;
    };
    // Unset, empty and "0" mean not requested; "1" and "yes" mean requested.
    for (const auto& c : { Case { nullptr, false }, Case { "", false }, Case { "0", false }, Case { "1", true },
                           Case { "yes", true } })
    {
        if (c.value == nullptr)
            ::unsetenv ("MORVA_LOG_STDERR");
        else
            ::setenv ("MORVA_LOG_STDERR", c.value, 1);
        EXPECT_EQ (pluginLogging::standardErrorRequested(), c.requested) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv ("MORVA_LOG_STDERR");
}
