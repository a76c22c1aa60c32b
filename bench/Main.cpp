/*
 * Runs every registered benchmark with spdlog quieted to warnings and JUCE initialised;
 * unrecognised arguments end the run with status 1.
 */
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <spdlog/spdlog.h>

int main (int argc, char** argv)
{
    spdlog::set_level (spdlog::level::warn);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
