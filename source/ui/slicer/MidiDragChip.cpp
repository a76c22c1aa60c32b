/*
 * A small painted chip that, once dragged more than 5 pixels, asks fileProvider for a file and
 * passes it to startExternalDrag. By default, startExternalDrag runs JUCE's external file drag for
 * that one path. mouseDown clears dragStarted and mouseDrag sets it before calling the provider,
 * so each press calls the provider at most once.
 */
#include "MidiDragChip.h"

#include "ui/QoraFonts.h"

namespace qora
{
MidiDragChip::MidiDragChip()
{
    setTooltip ("Drag into the DAW to export this pattern as MIDI");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startExternalDrag = [this] (const juce::File& file) {
        // The single full path is offered for copying only (canMoveFiles is false), with the chip
        // as the source component.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
    };
}

void MidiDragChip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff150929), b.getX(), b.getY(), juce::Colour (0xff0a0517),
                                             b.getX(), b.getBottom(), false));
    g.fillRoundedRectangle (b, 3.0f);
    // Hover only brightens the outline and text; the fill gradient stays the same.
    g.setColour (juce::Colour (0xff7c30e6).withAlpha (hover ? 0.95f : 0.55f));
    g.drawRoundedRectangle (b, 3.0f, 1.0f);
    g.setFont (uiFont (8.5f));
    g.setColour (juce::Colour (hover ? 0xffe6d4ff : 0xffbe90ff));
    g.drawText ("MIDI OUT", b, juce::Justification::centred);
}

void MidiDragChip::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void MidiDragChip::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void MidiDragChip::mouseDrag (const juce::MouseEvent& e)
{
    // One export per gesture: the drag loop is modal, and further drag events of the same press
    // must not write more files.
    if (dragStarted || fileProvider == nullptr || e.getDistanceFromDragStart() <= 5)
        return;
    // The flag is set before the provider runs, so even a press whose file could not be written
    // uses up its gesture.
    dragStarted = true;
    const auto file = fileProvider();
    // A provider result that is not an existing file starts no drag.
    if (file.existsAsFile() && startExternalDrag != nullptr)
        startExternalDrag (file);
}
} // namespace qora
