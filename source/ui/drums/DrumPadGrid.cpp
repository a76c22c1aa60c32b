/*
 * Owns sixteen DrumPadWidget children in a 4 x 4 grid with 10 px margins and 5 px gaps, and paints
 * the background and each visible pad's glow before the pads are drawn over it.
 */
#include "DrumPadGrid.h"

namespace qora
{
DrumPadGrid::DrumPadGrid()
{
    for (int i = 0; i < 16; ++i)
    {
        pads[(size_t) i] = std::make_unique<DrumPadWidget> (i);
        addAndMakeVisible (*pads[(size_t) i]);
    }
}

void DrumPadGrid::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF0A080C));
    // Each pad's glow reaches into the gaps around it, outside the pad's own bounds.
    for (const auto& pad : pads)
        if (pad->isVisible())
            pad->paintGlow (g, pad->getBounds().toFloat());
}

void DrumPadGrid::resized()
{
    // A width of 435 gives (415 - 15) / 4 = 100 px per cell; at small sizes the cell can go
    // negative, and setBounds clamps it to 0.
    const int cellW = (juce::jmax (0, getWidth() - 20) - 15) / 4;
    const int cellH = (juce::jmax (0, getHeight() - 20) - 15) / 4;
    for (int i = 0; i < 16; ++i)
    {
        const int r = i / 4, c = i % 4;
        pads[(size_t) i]->setBounds (10 + c * (cellW + 5), 10 + r * (cellH + 5), juce::jmax (0, cellW), juce::jmax (0, cellH));
    }
}
} // namespace qora
