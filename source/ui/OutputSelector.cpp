/*
 * A combo box of outputs that remembers the user's choice in `chosen` and rewrites the item texts
 * whenever the host's set of enabled outputs changes. refreshTexts re-selects the choice after
 * each text change, colours it orange when it falls back to Main, and sets a tooltip to match.
 * Only a real pick calls onOutputChosen.
 */
#include "OutputSelector.h"

#include "QoraFonts.h"

namespace qora
{
OutputSelector::OutputSelector (juce::String what) : whatPlays (std::move (what))
{
    // Main counts as enabled before the host reports anything; all the auxiliary outputs start
    // disabled.
    enabledOutputs[OutputBuses::main] = true;
    for (int output = 0; output < OutputBuses::numBuses; ++output)
        addItem (outputText (output, true), output + 1);
    setSelectedId (1, juce::dontSendNotification);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xCC140808));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFFCCCCCC));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF130A20));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFF666666));
    ComboBox::onChange = [this] {
        if (getSelectedId() <= 0)
            return; // a text being changed, not a choice
        chosen = getSelectedId() - 1;
        refreshTexts();
        if (onOutputChosen)
            onOutputChosen (getOutput());
    };
    refreshTexts();
}

juce::String OutputSelector::outputText (int output, bool enabled)
{
    if (output <= OutputBuses::main)
        return "MAIN";
    const auto name = "AUX " + juce::String (output);
    // A disabled auxiliary output gets the header's fallback form, for example output 3 gives "AUX
    // 3→MAIN".
    return enabled ? name : name + juce::String::fromUTF8 ("\xe2\x86\x92") + "MAIN";
}

void OutputSelector::showOutput (int output)
{
    // Values outside the range are clamped to 0..numAux.
    chosen = juce::jlimit (0, OutputBuses::numAux, output);
    refreshTexts();
}

void OutputSelector::setEnabledOutputs (const std::array<bool, OutputBuses::numBuses>& enabled)
{
    // Nothing is rewritten or repainted when the enabled set is the same as before.
    if (enabled == enabledOutputs)
        return;
    enabledOutputs = enabled;
    refreshTexts();
}

void OutputSelector::refreshTexts()
{
    // Starts at 1: the text for Main never changes.
    for (int output = 1; output < OutputBuses::numBuses; ++output)
        changeItemText (output + 1, outputText (output, enabledOutputs[(size_t) output]));
    setSelectedId (chosen + 1, juce::dontSendNotification); // shows the chosen item with its new text
    const bool fallsBack = chosen > 0 && ! enabledOutputs[(size_t) chosen];
    setColour (juce::ComboBox::textColourId, fallsBack ? juce::Colour (0xFFE0A040) : juce::Colour (0xFFCCCCCC));
    setTooltip (fallsBack ? "The host has not enabled Aux " + juce::String (chosen) + ": " + whatPlays
                                + " on Main until it does"
                          : "Where " + whatPlays + ": Main or one of the 16 auxiliary outputs (enable them in the host "
                                                   "to mix them on their own)");
    repaint();
}
} // namespace qora
