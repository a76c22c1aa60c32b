/*
 * Fills a rounded chip in the tag's colour at 92% opacity and writes the tag's short name centred
 * on it in dark 7-point text.
 */
#include "TagChip.h"

#include "engine/slicer/SliceTags.h"
#include "ui/QoraFonts.h"

namespace qora
{
void drawTagChip (juce::Graphics& g, juce::Rectangle<float> chip, SliceTag tag)
{
    g.setColour (juce::Colour (tagColour (tag)).withAlpha (0.92f));
    g.fillRoundedRectangle (chip, 2.0f);
    g.setFont (uiFont (7.0f));
    g.setColour (juce::Colour (0xff0a0710));
    g.drawText (tagChip (tag), chip, juce::Justification::centred);
}
} // namespace qora
