#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace qora::test
{
/** Captures what the engines write to the default logger while it lives. */
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> lines() const;
    /** True when some captured line contains `text`. */
    bool contains (const std::string& text) const;
    /** True when some captured line at `level` contains `text`. */
    bool contains (spdlog::level::level_enum level, const std::string& text) const;
    /** How many captured lines at `level` contain `text`. */
    int count (spdlog::level::level_enum level, const std::string& text) const;
    void clear();

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    spdlog::level::level_enum previousLevel;
};
} // namespace qora::test
