#pragma once

#include "engine/shared/OutputBuses.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace qora
{
/**
    The OUT choice of a pad or of the slicer: MAIN or AUX 1 … AUX 16. An auxiliary output the
    host has not enabled still can be chosen (the host may enable it later), but the box says
    where the sound goes meanwhile: "AUX 3→MAIN", with a tooltip that tells why.
    Message thread only.
*/
class OutputSelector : public juce::ComboBox
{
public:
    explicit OutputSelector (juce::String whatPlays);

    /** Called with 0 (Main) or n (Aux n) when the user picks an output. */
    std::function<void (int output)> onOutputChosen;

    /** Shows `output` as chosen, without calling back. */
    void showOutput (int output);
    int getOutput() const noexcept { return chosen; }

    /** Which outputs the host has enabled (index 0 Main, n Aux n); updates the fallback shown. */
    void setEnabledOutputs (const std::array<bool, OutputBuses::numBuses>& enabled);

    /** The text an output is shown with, given whether the host has it enabled. */
    static juce::String outputText (int output, bool enabled);

private:
    void refreshTexts();

    const juce::String whatPlays;
    std::array<bool, OutputBuses::numBuses> enabledOutputs {};
    int chosen = OutputBuses::main; // kept here: the box forgets its choice while a text changes
};
} // namespace qora
