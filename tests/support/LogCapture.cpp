/*
 * Captures every message sent to the spdlog default logger while one LogCapture object lives, by
 * adding a ring-buffer sink to that logger, and answers text and level queries over the kept
 * lines. The constructor must run before the logging it should see. The destructor takes the sink
 * out again and restores the level the logger had before.
 */
#include "LogCapture.h"

#include <algorithm>

namespace qora::test
{
// The sink keeps only the last 4096 formatted lines and drops older ones, so every query sees at
// most that many.
LogCapture::LogCapture()
    : sink (std::make_shared<spdlog::sinks::ringbuffer_sink_mt> (4096))
{
    // Lines are written as the level name, a bar, then the message, e.g. "warning|disk full"; the
    // level queries below rely on this prefix.
    sink->set_pattern ("%l|%v");
    previousLevel = spdlog::default_logger()->level();
    spdlog::default_logger()->sinks().push_back (sink);
    // Trace lets every message through the logger while the capture lives, even when a lower
    // verbosity such as warn was set before.
    spdlog::default_logger()->set_level (spdlog::level::trace);
}

LogCapture::~LogCapture()
{
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase (std::remove (sinks.begin(), sinks.end(), sink), sinks.end());
    spdlog::default_logger()->set_level (previousLevel);
}

std::vector<std::string> LogCapture::lines() const { return sink->last_formatted(); }

bool LogCapture::contains (const std::string& text) const
{
    const auto all = lines();
    return std::any_of (all.begin(), all.end(),
                        [&] (const std::string& l) { return l.find (text) != std::string::npos; });
}

bool LogCapture::contains (spdlog::level::level_enum level, const std::string& text) const
{
    // The level filter is a starts-with test: for warn the prefix is "warning|", so "warning|x"
    // matches but "error|warning|x" does not.
    const auto prefix = std::string (spdlog::level::to_string_view (level).data()) + "|";
    const auto all = lines();
    return std::any_of (all.begin(), all.end(), [&] (const std::string& l) {
        return l.rfind (prefix, 0) == 0 && l.find (text) != std::string::npos;
    });
}

int LogCapture::count (spdlog::level::level_enum level, const std::string& text) const
{
    const auto prefix = std::string (spdlog::level::to_string_view (level).data()) + "|";
    const auto all = lines();
    return (int) std::count_if (all.begin(), all.end(), [&] (const std::string& l) {
        return l.rfind (prefix, 0) == 0 && l.find (text) != std::string::npos;
    });
}

void LogCapture::clear()
{
    // The ring buffer cannot be emptied; swap in a fresh sink instead.
    auto& sinks = spdlog::default_logger()->sinks();
    auto fresh = std::make_shared<spdlog::sinks::ringbuffer_sink_mt> (4096);
    fresh->set_pattern ("%l|%v");
    // The sink is found by pointer, so the fresh one takes the old one's place in the logger's
    // list. Updating `sink` afterwards lets the destructor remove the sink that is actually
    // installed.
    std::replace (sinks.begin(), sinks.end(),
                  std::static_pointer_cast<spdlog::sinks::sink> (sink),
                  std::static_pointer_cast<spdlog::sinks::sink> (fresh));
    sink = fresh;
}
} // namespace qora::test
