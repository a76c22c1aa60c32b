/*
 * Lays out a row in two passes: first it finds widths and gaps that fit, then it places the
 * components. Fitting tries one level after another. Level 0 is the natural layout. Each further
 * level shortens one more caption, and only after all captions are short does it hide one more
 * item. At each level the gaps shrink before the widths, and the first level that fits ends the
 * search. Placement then sets each component's visibility, caption and bounds, and gives whatever
 * lies between the two groups to the stretching item.
 */
#include "FittedRow.h"

#include <algorithm>
#include <numeric>

namespace qora
{
namespace
{
    /** Takes one pixel at a time from each entry above its floor, in turn, until `excess` is gone. */
    void shrinkInTurn (std::vector<int>& values, const std::vector<int>& floors, int& excess)
    {
        bool any = true;
        // The loop also ends when no entry is above its floor, which leaves `excess` positive for
        // the caller to handle.
        while (excess > 0 && any)
        {
            any = false;
            for (size_t i = 0; i < values.size() && excess > 0; ++i)
                if (values[i] > floors[i])
                {
                    --values[i];
                    --excess;
                    any = true;
                }
        }
    }
} // namespace

void FittedRow::layOut (juce::Rectangle<int> row, int y, int height)
{
    const int n = (int) items.size();
    const int available = row.getWidth();

    // The steps that shorten captions and hide items, in their order.
    std::vector<int> shortenSteps, hideSteps;
    for (int i = 0; i < n; ++i)
    {
        // An item is only shortened if it has a short caption to switch to.
        if (items[(size_t) i].shortenOrder > 0 && items[(size_t) i].shortText.isNotEmpty())
            shortenSteps.push_back (i);
        if (items[(size_t) i].hideOrder > 0)
            hideSteps.push_back (i);
    }
    const auto byOrder = [this] (auto member) {
        return [this, member] (int a, int b) { return items[(size_t) a].*member < items[(size_t) b].*member; };
    };
    // A stable sort keeps items with equal order numbers in their row order.
    std::stable_sort (shortenSteps.begin(), shortenSteps.end(), byOrder (&Item::shortenOrder));
    std::stable_sort (hideSteps.begin(), hideSteps.end(), byOrder (&Item::hideOrder));

    std::vector<int> widths ((size_t) n), floors ((size_t) n), gaps ((size_t) n), minGaps ((size_t) n);
    std::vector<bool> isShort ((size_t) n), shown ((size_t) n);
    bool stretchShown = stretch != nullptr;
    const int levels = (int) (shortenSteps.size() + hideSteps.size());

    int excess = 0;
    // With 2 shorten steps and 1 hide step there are levels 0 to 3. Level 2 shortens both
    // captions, and level 3 also hides the first hide step.
    for (int level = 0; level <= levels; ++level)
    {
        std::fill (isShort.begin(), isShort.end(), false);
        std::fill (shown.begin(), shown.end(), true);
        for (int s = 0; s < juce::jmin (level, (int) shortenSteps.size()); ++s)
            isShort[(size_t) shortenSteps[(size_t) s]] = true;
        for (int s = 0; s < level - (int) shortenSteps.size(); ++s)
            shown[(size_t) hideSteps[(size_t) s]] = false;

        int natural = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto& it = items[(size_t) i];
            const bool on = shown[(size_t) i];
            widths[(size_t) i] = ! on ? 0 : isShort[(size_t) i] ? juce::jmin (it.width, it.shortWidth) : it.width;
            // A shortened item's floor equals its short width, so it is not squeezed further at
            // that level.
            floors[(size_t) i] = ! on ? 0 : isShort[(size_t) i] ? widths[(size_t) i]
                                                               : juce::jmin (it.width, it.tightWidth > 0 ? it.tightWidth : it.width);
            gaps[(size_t) i] = on ? it.gap : 0;
            minGaps[(size_t) i] = on ? juce::jmin (it.gap, it.minGap) : 0;
            natural += widths[(size_t) i] + gaps[(size_t) i];
        }
        const int middle = stretch != nullptr ? stretchMinWidth : middleGap;
        // The space between the groups counts as needed width: the stretch item's minimum, or
        // `middleGap` when there is none.
        excess = natural + middle - available;
        shrinkInTurn (gaps, minGaps, excess);
        shrinkInTurn (widths, floors, excess);
        if (excess <= 0)
            break;
    }

    // If no level fitted, the arrays still hold the last level, with every caption short and every
    // hide step hidden.
    if (excess > 0)
    {
        // Last resort: without the stretching item, the gaps and then the widths give way in proportion.
        stretchShown = false;
        // The stretch item is dropped, so its minimum width no longer counts against the row.
        excess -= stretch != nullptr ? stretchMinWidth : 0;
        std::vector<int> zeros ((size_t) n, 0);
        shrinkInTurn (gaps, zeros, excess);
        const int total = std::accumulate (widths.begin(), widths.end(), 0);
        if (excess > 0 && total > 0)
        {
            // For example, widths totalling 200 with 50 still excess give keep 0.75, so an
            // 80-pixel item becomes 60. Rounding down keeps the sum within the target.
            const float keep = juce::jmax (0.0f, (float) (total - excess) / (float) total);
            for (auto& w : widths)
                w = (int) std::floor ((float) w * keep);
        }
    }

    int left = row.getX(), right = row.getRight();
    for (int i = 0; i < n; ++i)
    {
        auto& it = items[(size_t) i];
        if (it.component == nullptr)
            continue;
        it.component->setVisible (shown[(size_t) i]);
        if (auto* button = dynamic_cast<juce::Button*> (it.component); button != nullptr && it.shortText.isNotEmpty())
            button->setButtonText (isShort[(size_t) i] ? it.shortText : it.longText);
        if (! shown[(size_t) i])
            continue;
        const int w = widths[(size_t) i];
        // Right-group items are placed inward from the right edge, so each one sits to the left of
        // the previous one.
        const int x = it.right ? right - w : left;
        it.component->setBounds (x, it.fullHeight ? row.getY() : y, w, it.fullHeight ? row.getHeight() : height);
        if (it.right)
            right -= w + gaps[(size_t) i];
        else
            left += w + gaps[(size_t) i];
    }
    if (stretch != nullptr)
    {
        const int x = left, w = right - x;
        // Whatever is left between the groups may still be narrower than the minimum, in which
        // case the stretch item is hidden.
        stretchShown = stretchShown && w >= stretchMinWidth;
        stretch->setVisible (stretchShown);
        stretch->setBounds (x, row.getY(), juce::jmax (0, w), row.getHeight());
    }
}
} // namespace qora
