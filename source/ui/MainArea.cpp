/*
 * Fills its area with a radial gradient and lays out the drums panel on the left with the slicer
 * panel in the remaining space.
 */
#include "MainArea.h"

namespace qora
{
MainArea::MainArea()
{
    addAndMakeVisible (drumsPanel);
    addAndMakeVisible (slicerPanel);
}

void MainArea::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> centre (w * 0.5f, h * 0.35f);
    // The gradient reaches to the farthest top corner: at 1220 x 620 the centre is (610, 217) and
    // the radius is about 647.
    const float edge = centre.getDistanceFromOrigin(); // distance to the top-left corner
    juce::ColourGradient gradient (juce::Colour (0xff1d1b1b), centre, juce::Colour (0xff070707),
                                   centre.translated (edge, 0.0f), true);
    gradient.addColour (0.45, juce::Colour (0xff111010));
    g.setGradientFill (gradient);
    g.fillRect (getLocalBounds());
}

void MainArea::resized()
{
    auto area = getLocalBounds();
    // jmin keeps the drums panel inside a narrow area; the slicer then gets whatever width
    // remains, possibly none.
    drumsPanel.setBounds (area.removeFromLeft (juce::jmin (drumsWidth, area.getWidth())));
    slicerPanel.setBounds (area);
}
} // namespace qora
