#include "ui/OutputSelector.h"

#include <gtest/gtest.h>

using qora::OutputSelector;

// The OUT choice says where the sound goes: the chosen output, or Main while the host has not
// enabled the chosen auxiliary output; picking one reports it.
TEST (OutputSelector, ShowsTheChosenOutputAndWhereItFallsBack)
{
    OutputSelector box ("this pad plays");
    std::array<bool, qora::OutputBuses::numBuses> enabled {};
    enabled[0] = true;
    enabled[3] = true;
    box.setEnabledOutputs (enabled);

    struct Case
    {
        int output;
        const char* shown;
        bool warned;
    };
    for (const auto& c : { Case { 0, "MAIN", false }, Case { 3, "AUX 3", false }, Case { 7, "AUX 7\xe2\x86\x92MAIN", true },
                           Case { 16, "AUX 16\xe2\x86\x92MAIN", true } })
    {
        box.showOutput (c.output);
        EXPECT_EQ (box.getOutput(), c.output);
        EXPECT_EQ (box.getText(), juce::String::fromUTF8 (c.shown)) << c.output;
        EXPECT_EQ (box.getTooltip().contains ("not enabled"), c.warned) << c.output;
    }

    enabled[7] = true; // the host enables Aux 7 later
    box.showOutput (7);
    box.setEnabledOutputs (enabled);
    EXPECT_EQ (box.getText(), "AUX 7");

    int reported = -1;
    box.onOutputChosen = [&] (int output) { reported = output; };
    box.setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (reported, 11);
}
