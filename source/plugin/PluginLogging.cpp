#include "PluginLogging.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qora::pluginLogging
{
juce::File logFolder()
{
    return juce::FileLogger::getSystemLogFileFolder().getChildFile ("QORA").getChildFile ("MORVA").getChildFile ("logs");
}

bool standardErrorRequested()
{
    const auto* value = std::getenv ("MORVA_LOG_STDERR");
    return value != nullptr && *value != 0 && std::strcmp (value, "0") != 0;
}

std::shared_ptr<spdlog::logger> makeLogger (const juce::File& folder, bool alsoStandardError)
{
    std::vector<spdlog::sink_ptr> sinks;
    try
    {
        if (folder.createDirectory().wasOk())
            sinks.push_back (std::make_shared<spdlog::sinks::rotating_file_sink_mt> (
                folder.getChildFile ("morva.log").getFullPathName().toStdString(), 1 << 20, 3));
    }
    catch (const std::exception&)
    {
        sinks.clear(); // no file: standard error (if asked) or nothing
    }
    if (sinks.empty())
        return nullptr;
    if (alsoStandardError)
        sinks.push_back (std::make_shared<spdlog::sinks::stderr_sink_mt>());
    auto logger = std::make_shared<spdlog::logger> ("morva", sinks.begin(), sinks.end());
    logger->set_pattern ("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
    logger->flush_on (spdlog::level::info); // few lines, and a host may end the process at any time
    return logger;
}

namespace
{
    /** The default logger found at install time, put back when the plug-in's library is
        unloaded, so the logging library never keeps objects whose code went with it. */
    struct Restorer
    {
        std::shared_ptr<spdlog::logger> previous;
        ~Restorer()
        {
            if (previous != nullptr)
                spdlog::set_default_logger (std::move (previous));
        }
    };
    Restorer restorer;
} // namespace

void install()
{
    static std::once_flag once;
    std::call_once (once, [] {
        // A host that itself uses this logging library and configured its default logger
        // (our test host does) keeps it: the plug-in's lines go where the host sends its own.
        auto current = spdlog::default_logger();
        if (current != nullptr && ! current->name().empty())
            return;
        restorer.previous = std::move (current);

        const bool toStandardError = standardErrorRequested();
        auto logger = makeLogger (logFolder(), toStandardError);
        if (logger == nullptr)
        {
            logger = toStandardError ? std::make_shared<spdlog::logger> ("morva", std::make_shared<spdlog::sinks::stderr_sink_mt>())
                                     : std::make_shared<spdlog::logger> ("morva", std::make_shared<spdlog::sinks::null_sink_mt>());
        }
        logger->set_level (spdlog::level::info);
        spdlog::set_default_logger (std::move (logger));
    });
}
} // namespace qora::pluginLogging
