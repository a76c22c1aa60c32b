#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <spdlog/spdlog.h>
#include <spdlog/sinks/stdout_sinks.h>

int main(int argc, char** argv)
{
    // Engine log lines go to stderr so they never mix with test reports on stdout.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("morva-tests"));
    spdlog::set_level(spdlog::level::warn);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
