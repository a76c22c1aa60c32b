/*
 * One pad per slice, each with a bar whose height follows the slice's peak and an optional tag
 * chip. setSample and setSlices store their input and call computeLevels only when something
 * changed. The size of levels is the pad count, so padBounds, padAt and paint all follow it. A
 * press calls onPadPressed and a release calls onPadReleased. A drag of more than 7 px calls
 * onPadReleased itself and then starts a drag-and-drop carrying dragDescription.
 */
#include "SlicePadView.h"

#include "TagChip.h"
#include "engine/slicer/SliceTags.h"
#include "ui/QoraFonts.h"

#include <cmath>

namespace qora
{
namespace
{
const juce::Colour accent (0xff7c30e6);
}

SlicePadView::SlicePadView()
{
    // The default drag does nothing when no parent container exists or when a drag is already
    // active; the last argument allows drops into other JUCE windows.
    startSliceDrag = [this] (const juce::String& description) {
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            if (! container->isDragAndDropActive())
                container->startDragging (description, this, juce::ScaledImage(), true);
    };
    // Before any sample is set, this fills levels with the eight placeholder levels, so pads
    // appear at once.
    computeLevels();
}

void SlicePadView::setSample (std::shared_ptr<const Buffer> newBuffer, double rate)
{
    // The rate is stored even when the buffer is the same object.
    sampleRate = rate;
    // The shared_ptr values are compared, not the buffer contents, so refilling the same buffer in
    // place does not recompute the levels.
    if (newBuffer == buffer)
        return;
    buffer = std::move (newBuffer);
    computeLevels();
    repaint();
}

void SlicePadView::setSlices (const std::vector<std::pair<int32_t, int32_t>>& newRanges, const std::vector<SliceTag>& newTags)
{
    if (newRanges == ranges && newTags == tags)
        return;
    ranges = newRanges;
    tags = newTags;
    computeLevels();
    repaint();
}

void SlicePadView::computeLevels()
{
    // Without audio, the view always shows eight fixed levels, whatever the ranges, and paint
    // shows no tags.
    if (buffer == nullptr || buffer->getNumChannels() == 0)
    {
        levels = { 0.72f, 0.55f, 0.88f, 0.41f, 0.95f, 0.63f, 0.77f, 0.5f };
        return;
    }
    // With audio there is one level per range, and a range that is empty or inverted stays at 0.
    levels.assign (ranges.size(), 0.0f);
    const int m = buffer->getNumSamples();
    for (size_t k = 0; k < ranges.size(); ++k)
    {
        // Both ends are clamped to the buffer length, so a range that lies wholly past the end
        // collapses and keeps level 0.
        const int from = juce::jlimit (0, m, (int) ranges[k].first);
        const int to = juce::jlimit (0, m, (int) ranges[k].second);
        if (to <= from)
            continue;
        // Only channel 0's peak is used, scaled by 1.2 and kept within 0.1..1. A peak of 0.5 gives
        // 0.6, 0.05 gives 0.1 and 0.9 gives 1.0.
        const float peak = buffer->getMagnitude (0, from, to - from);
        levels[k] = juce::jlimit (0.1f, 1.0f, peak * 1.2f);
    }
}

void SlicePadView::setSelected (int slice)
{
    if (slice != selected)
    {
        selected = slice;
        repaint();
    }
}

juce::Rectangle<float> SlicePadView::padBounds (int pad) const
{
    // The jmax guards the division when there are no pads.
    const int n = juce::jmax (1, getNumPads());
    const float f = (float) getWidth() / (float) n;
    // The gap is 12% of the pad width, held within 2..4 px. With 400 px and 8 pads, f is 50 and 6
    // is cut to 4.
    const float gap = juce::jlimit (2.0f, 4.0f, 0.12f * f);
    return { (float) pad * f + gap / 2.0f, gap / 2.0f, f - gap, (float) getHeight() - gap };
}

int SlicePadView::padAt (float x) const
{
    const int n = getNumPads();
    if (n == 0 || getWidth() <= 0)
        return -1;
    // x is mapped to a pad in proportion to the width, and points left or right of the view clamp
    // to the first or last pad. With 400 px, 8 pads and x = 130, the result is 2.6, which gives
    // pad 2.
    return juce::jlimit (0, n - 1, (int) (x * (float) n / (float) getWidth()));
}

void SlicePadView::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff08060a), 0, 0, juce::Colour (0xff050406), 0, (float) getHeight(), false));
    g.fillAll();
    const bool haveSample = buffer != nullptr;
    for (int k = 0; k < getNumPads(); ++k)
    {
        const auto b = padBounds (k);
        // A selected pad never also draws as hovered.
        const bool isSelected = k == selected, isHover = k == hover && ! isSelected;
        if (isSelected || isHover)
        {
            // Three outlines, each 2 px further out and fainter, are drawn more strongly for the
            // selected pad.
            const float alphas[3] = { isSelected ? 0.24f : 0.18f, isSelected ? 0.16f : 0.12f, isSelected ? 0.08f : 0.06f };
            for (int i = 0; i < 3; ++i)
            {
                g.setColour (accent.withAlpha (alphas[i]));
                g.drawRoundedRectangle (b.expanded (2.0f * (float) (i + 1)), 4.0f, 1.0f);
            }
        }
        const auto top = juce::Colour (isSelected ? 0xff130a20 : 0xff0c0a0f);
        const auto bottom = juce::Colour (isSelected ? 0xff0c0615 : 0xff09080a);
        g.setGradientFill (juce::ColourGradient (top, 0, b.getY(), bottom, 0, b.getBottom(), false));
        g.fillRoundedRectangle (b, 3.0f);
        if (isSelected)
        {
            g.setColour (accent.withAlpha (0.08f));
            g.fillRoundedRectangle (b, 3.0f);
            g.setColour (accent.withAlpha (0.85f));
        }
        else
            g.setColour (isHover ? accent : juce::Colour (0xff130a20));
        g.drawRoundedRectangle (b, 3.0f, 1.0f);
        if (isSelected)
        {
            g.setColour (juce::Colour (0xff9950ff).withAlpha (0.7f));
            g.fillRect (b.getX() + 3.0f, b.getY() + 3.0f, 1.5f, b.getHeight() - 6.0f);
        }

        // Tags are read only while a sample is present and only up to the size of tags; otherwise
        // the tag is 0.
        const SliceTag tag = haveSample && k < (int) tags.size() ? tags[(size_t) k] : 0;
        const float level = levels[(size_t) k];
        // Pads at level 0.01 or below, such as empty ranges, draw no bar.
        if (level > 0.01f)
        {
            // A tagged pad's bar loses 14 px of height, which leaves room at the top for the chip.
            const float barH = level * (b.getHeight() - (tag != 0 ? 14.0f : 0.0f));
            const juce::Rectangle<float> bar (b.getX(), b.getBottom() - barH, b.getWidth(), barH);
            const auto lo = juce::Colour::fromRGBA (180, 20, 20, (juce::uint8) (isSelected ? 115 : 102));
            // The red of the top colour grows with the level, so quieter slices fade toward dark.
            const auto hiC = juce::Colour::fromRGBA ((juce::uint8) juce::jmin (230.0f * level, 255.0f),
                                                    (juce::uint8) juce::jmin (27.6f * level, 255.0f),
                                                    (juce::uint8) juce::jmin (27.6f * level, 255.0f),
                                                    (juce::uint8) (isSelected ? 51 : 38));
            g.setGradientFill (juce::ColourGradient (lo, 0, bar.getBottom(), hiC, 0, bar.getY(), false));
            g.fillRoundedRectangle (bar, 3.0f);
        }

        g.setFont (uiFont (8.5f));
        g.setColour (juce::Colour (isSelected ? 0xff5d1abb : 0xff333333));
        g.drawText (juce::String (k + 1), juce::Rectangle<float> (b.getX(), b.getBottom() - 14.0f, b.getWidth(), 12.0f),
                    juce::Justification::centred);

        if (tag != 0)
        {
            const float cw = juce::jmin (b.getWidth() - 2.0f, 28.0f), ch = juce::jmin (0.18f * b.getHeight(), 11.0f);
            const juce::Rectangle<float> chip (b.getCentreX() - cw / 2.0f, b.getY() + 2.0f, cw, ch);
            drawTagChip (g, chip, tag);
        }
    }
}

void SlicePadView::mouseMove (const juce::MouseEvent& e)
{
    const int h = padAt (e.position.x);
    if (h != hover)
    {
        hover = h;
        repaint();
    }
}

void SlicePadView::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void SlicePadView::mouseDown (const juce::MouseEvent& e)
{
    pressed = padAt (e.position.x);
    // A press is ignored when there are no pads (padAt returns -1).
    if (pressed >= 0 && onPadPressed)
        onPadPressed (pressed);
}

void SlicePadView::mouseUp (const juce::MouseEvent&)
{
    // After a drag, pressed is already -1, so the release is not reported twice.
    if (pressed >= 0 && onPadReleased)
        onPadReleased (pressed);
    pressed = -1;
}

void SlicePadView::mouseDrag (const juce::MouseEvent& e)
{
    if (pressed < 0 || e.getDistanceFromDragStart() <= 7)
        return;
    // The index is copied before pressed is cleared.
    const int slice = pressed;
    if (onPadReleased)
        onPadReleased (slice);
    pressed = -1; // one drag per press; the release that follows has nothing left to stop
    if (startSliceDrag)
        startSliceDrag (dragDescription (slice));
}
} // namespace qora
