// What a host waits for when it creates an instance, with and without the factory kit and demo
// loop that a new instance loads in the background (the build's own factory content). Wall-clock
// times: the load runs on its own thread.

#include "plugin/QoraPlugin.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

std::optional<qora::FactoryContent> factory (bool withDefaults)
{
    if (! withDefaults)
        return std::nullopt;
    return qora::FactoryContent::inFolder (juce::File (MORVA_FACTORY_DIR));
}

/** Cancelled loads log a warning each; thousands of them would bury the figures. */
struct QuietLog
{
    QuietLog() { spdlog::set_level (spdlog::level::err); }
    ~QuietLog() { spdlog::set_level (previous); }
    spdlog::level::level_enum previous = spdlog::get_level();
};

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** The constructor alone (the host's createInstance); the instance is destroyed off the clock. */
void BM_CreateInstance (benchmark::State& state)
{
    const QuietLog quiet;
    const auto content = factory (state.range (0) != 0);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto plugin = std::make_unique<qora::QoraPlugin> (content);
        state.SetIterationTime (secondsSince (start));
        benchmark::DoNotOptimize (plugin.get());
    }
}

/** Construction until the defaults are in place (the first moment everything plays). */
void BM_CreateInstanceUntilLoaded (benchmark::State& state)
{
    const QuietLog quiet;
    const auto content = factory (true);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto plugin = std::make_unique<qora::QoraPlugin> (content);
        plugin->defaults.settle();
        state.SetIterationTime (secondsSince (start));
    }
}

/** A host opening a project: construction, then at once a restore (a small document), which
    first stops the load; measured until the restore returns. */
void BM_CreateInstanceThenRestore (benchmark::State& state)
{
    const QuietLog quiet;
    const auto content = factory (state.range (0) != 0);
    const std::string project = R"({"bus":{"rv_mix":0.5},"drums":[{"volume":0.5}],"slicer":{"file":""}})";
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto plugin = std::make_unique<qora::QoraPlugin> (content);
        plugin->setStateInformation (project.data(), (int) project.size());
        state.SetIterationTime (secondsSince (start));
    }
}

/** Only the restore, coming `delay` ms after creation (the load at a later step then). */
void BM_RestoreDuringLoad (benchmark::State& state)
{
    const QuietLog quiet;
    const auto content = factory (true);
    const std::string project = R"({"slicer":{"file":""}})";
    for (auto _ : state)
    {
        auto plugin = std::make_unique<qora::QoraPlugin> (content);
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));
        const auto start = Clock::now();
        plugin->setStateInformation (project.data(), (int) project.size());
        state.SetIterationTime (secondsSince (start));
    }
}

/** Destroying an instance while the defaults still load (a host scanning plug-ins). */
void BM_DestroyInstanceWhileLoading (benchmark::State& state)
{
    const QuietLog quiet;
    const auto content = factory (true);
    for (auto _ : state)
    {
        auto plugin = std::make_unique<qora::QoraPlugin> (content);
        const auto start = Clock::now();
        plugin.reset();
        state.SetIterationTime (secondsSince (start));
    }
}
} // namespace

BENCHMARK (BM_CreateInstance)->ArgName ("defaults")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CreateInstanceUntilLoaded)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CreateInstanceThenRestore)->ArgName ("defaults")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreDuringLoad)->ArgName ("delay_ms")->Arg (0)->Arg (10)->Arg (20)->Arg (30)->Arg (45)->Arg (60)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DestroyInstanceWhileLoading)->UseManualTime()->Unit (benchmark::kMillisecond);
