#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qora
{
/**
    Lays out one row of controls: a group from the left edge, a group from the right edge and an
    optional stretching item between them. When the row is narrower than the controls' natural
    widths it gives way in a fixed order, trying each step before the next:
      1. the gaps shrink to their minimum;
      2. the controls shrink to their tight width (their caption still fits unsqueezed);
      3. captions change to their short form, one control at a time in `shortenOrder`;
      4. controls are hidden, one at a time in `hideOrder`;
    and only when all of that is not enough, every shown control is squeezed in proportion. Shown
    controls never overlap one another and never reach past the row. Message thread only.
*/
class FittedRow
{
public:
    struct Item
    {
        juce::Component* component = nullptr;
        int width = 0;        // natural width
        int tightWidth = 0;   // smallest width with the long caption (0: the natural width)
        int gap = 0;          // natural gap after the item (towards the row's centre; for the
                              // innermost item of a group, the space before the middle)
        int minGap = 0;       // smallest gap after it
        bool right = false;   // in the group that starts from the right edge
        bool fullHeight = false;
        juce::String longText, shortText; // for a button: its captions; shortText empty = none
        int shortWidth = 0;   // width with the short caption
        int shortenOrder = 0; // 1, 2, ...: when its caption is shortened; 0 = never
        int hideOrder = 0;    // 1, 2, ...: when it is hidden; 0 = never
    };

    /** An item of natural `width` (down to `tightWidth`) and a gap of `gap` after it (down to
        `minGap`), in the left group unless `right`. */
    static Item item (juce::Component& c, int width, int tightWidth, int gap, int minGap, bool right = false,
                      bool fullHeight = false)
    {
        Item it;
        it.component = &c;
        it.width = width;
        it.tightWidth = tightWidth;
        it.gap = gap;
        it.minGap = minGap;
        it.right = right;
        it.fullHeight = fullHeight;
        return it;
    }

    std::vector<Item> items;
    /** The item that takes the space between the groups (may be null), and its smallest width
        before it is hidden. */
    juce::Component* stretch = nullptr;
    int stretchMinWidth = 0;
    /** Smallest space between the two groups when nothing stretches (besides the gaps of their
        innermost items). */
    int middleGap = 6;

    /** Places the items in `row`; controls of `y`/`height` for items that are not full height. */
    void layOut (juce::Rectangle<int> row, int y, int height);

};
} // namespace qora
