#include "SlicerPanel.h"

namespace qora
{
SlicerPanel::SlicerPanel() { setOpaque (false); }

void SlicerPanel::showTriggered (int slice)
{
    if (slice < 0)
        return;
    selectedSlice = auditionSlice = slice;
    repaint();
}

void SlicerPanel::setFileName (const juce::File& file)
{
    fileLabelText = file.getFileNameWithoutExtension().toUpperCase();
    repaint();
}

void SlicerPanel::paint (juce::Graphics& g)
{
    // A divider against the drums panel and a faint well that marks the panel's place.
    g.setColour (juce::Colour (0xff18141e));
    g.fillRect (0, 8, 1, juce::jmax (0, getHeight() - 16));
    g.setColour (juce::Colour (0x14000000));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (8.0f), 6.0f);
}
} // namespace qora
