/*
 * A grid editor for the slice player's step sequencer, with one row per slice (1 to 16), 16 step
 * columns and a header of four bank buttons. It reads and writes the engine's PatternStep atomics
 * for the active bank directly and keeps only hover state, the row clipboard and the last polled
 * playhead. Left clicks audition a row, toggle a step or pick a bank. Right clicks open row or
 * step menus whose results return asynchronously through handleMenuResult. rowBounds, cellBounds,
 * rowAt and stepAt share one geometry: a 56 px left column for numbers and tags, and a header
 * above y = 20.
 */
#include "SliceSequencerView.h"

#include "TagChip.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceTags.h"
#include "ui/QoraFonts.h"

#include <cmath>

namespace qora
{
namespace
{
// This is indexed by result - prob100, so the ids prob100 to prob25 must be consecutive in this
// order.
constexpr float probLevels[] = { 1.0f, 0.75f, 0.5f, 0.25f };
// The index is the stored cond value, and the menu id is condAlways + index.
const char* const condNames[] = { "Always", "Every 2nd", "Every 4th", "Fill (4th bar)", "First bar only", "Not 2nd" };

// Resets a step to off, full probability and condition 0.
void clearStep (PatternStep& s)
{
    s.on.store (false);
    s.prob.store (1.0f);
    s.cond.store (0);
}
} // namespace

SliceSequencerView::SliceSequencerView()
{
    // Opaque is correct because paint fills the whole area first.
    setOpaque (true);
    startTimerHz (30);
}

SliceSequencerView::~SliceSequencerView() { stopTimer(); }

void SliceSequencerView::setEngine (SlicePlayer* player)
{
    engine = player;
    repaint();
}

void SliceSequencerView::setRows (int count, const std::array<SliceTag, 16>& tags)
{
    // The count is clamped to 1..16: 0 gives one row and 20 gives 16.
    const int rows = juce::jlimit (1, 16, count);
    if (rows == rowCount && tags == rowTags)
        return;
    rowCount = rows;
    rowTags = tags;
    repaint();
}

int SliceSequencerView::activeBank() const
{
    // Without an engine the bank is 0; the stored value is clamped, so it can never index past the
    // last bank.
    return engine != nullptr ? juce::jlimit (0, StepSequencer::numBanks - 1, (int) engine->sequencer.activeBank.load()) : 0;
}

int SliceSequencerView::bankButtonX (int bank) const
{
    // The buttons are 30 px apart, starting 16 px right of half. At width 400, half is 114 and the
    // buttons are at 130, 160, 190 and 220. Below width 262 they fall back to a fixed start at 60.
    const int half = (getWidth() - 172) / 2;
    return (half >= 45 ? half + 16 : 60) + 30 * bank;
}

int SliceSequencerView::bankLabelX() const
{
    const int half = (getWidth() - 172) / 2;
    // The 40 px label ends at half + 14, just left of the first button; the fallback 18 ends at
    // 58, before the fallback button at 60.
    return half >= 45 ? half - 26 : 18;
}

juce::Rectangle<int> SliceSequencerView::rowBounds (int row) const
{
    // The rows share the height below a 24 px band, starting at y = 23 with 2 px between rows. At
    // height 184 with 8 rows, rowH is 20 and row 1 is at y = 43, 18 px high.
    const float rowH = (float) (getHeight() - 24) / (float) juce::jmax (rowCount, 1);
    return { 0, (int) ((float) row * rowH + 23.0f), getWidth(), (int) (rowH - 2.0f) };
}

juce::Rectangle<int> SliceSequencerView::cellBounds (int row, int step) const
{
    const auto r = rowBounds (row);
    // Each step takes 1/16 of the width left after 58 px, starting at x = 57. At width 378 the
    // span is 20, so step 3 is at x = 117 and 18 px wide.
    const double span = (double) (getWidth() - 58) * 0.0625;
    return { (int) ((double) step * span + 57.0), r.getY(), (int) (span - 2.0), r.getHeight() };
}

int SliceSequencerView::rowAt (int y) const
{
    const int h = getHeight();
    if (h <= 24)
        return -1;
    // This inverts rowBounds, and truncation toward zero maps points just above y = 22 to row 0 as
    // well; mouseDown separately requires y >= 20.
    const double v = (double) juce::jmax (rowCount, 1) * (double) (y - 22) / (double) (h - 24);
    const int row = (int) std::trunc (v);
    return row >= 0 && row < rowCount ? row : -1;
}

int SliceSequencerView::stepAt (int x) const
{
    const int w = getWidth();
    if (w < 59)
        return -1;
    // This inverts cellBounds; the width check keeps the divisor positive. As with rows,
    // truncation maps x slightly left of 56 to step 0, so callers also check x >= 56.
    const int step = (int) std::trunc ((double) (x - 56) * (16.0 / (double) (w - 58)));
    return step >= 0 && step <= 15 ? step : -1;
}

int SliceSequencerView::bankAt (juce::Point<int> p) const
{
    for (int i = 0; i < 4; ++i)
        if (bankButtonBounds (i).contains (p))
            return i;
    return -1;
}

juce::PopupMenu SliceSequencerView::buildRowMenu (int row) const
{
    juce::PopupMenu m;
    m.addSectionHeader ("Slice " + juce::String (row + 1));
    m.addItem (audition, "Audition");
    m.addSeparator();
    m.addItem (clearRow, "Clear row");
    m.addItem (copyRow, "Copy row");
    // Paste stays disabled until a row has been copied.
    m.addItem (pasteRow, "Paste row", hasClipboard);
    m.addSeparator();
    m.addItem (clearAllRows, "Clear all rows");
    return m;
}

juce::PopupMenu SliceSequencerView::buildStepMenu (int row, int step) const
{
    float prob = 1.0f;
    int cond = 0;
    if (engine != nullptr)
    {
        // The ticks show the active bank's step; without an engine they fall back to 100% and
        // condition 0.
        const auto& s = engine->sequencer.step (activeBank(), row, step);
        prob = s.prob.load();
        cond = s.cond.load();
    }
    juce::PopupMenu m;
    m.addSectionHeader ("Step " + juce::String (step + 1) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 Slice "))
                        + juce::String (row + 1));
    // Stored floats are matched with tolerances; 100% is any value from 0.999 up.
    m.addItem (prob100, "100%", true, prob >= 0.999f);
    m.addItem (prob75, "75%", true, std::abs (prob - 0.75f) <= 0.01f);
    m.addItem (prob50, "50%", true, std::abs (prob - 0.5f) <= 0.01f);
    m.addItem (prob25, "25%", true, std::abs (prob - 0.25f) <= 0.01f);
    m.addSeparator();
    m.addSectionHeader ("Condition");
    for (int c = 0; c < 6; ++c)
        m.addItem (condAlways + c, condNames[c], true, cond == c);
    m.addSeparator();
    m.addItem (clearRow, "Clear row");
    m.addItem (copyRow, "Copy row");
    m.addItem (pasteRow, "Paste row", hasClipboard);
    return m;
}

void SliceSequencerView::handleMenuResult (int result, int row, int step)
{
    // 0 means the menu was dismissed. The row is checked against the engine's row count, not
    // rowCount, so it is always a valid index.
    if (engine == nullptr || result == 0 || row < 0 || row >= StepSequencer::numRows)
        return;
    auto& seq = engine->sequencer;
    const int bank = activeBank();

    // The row menu passes step -1, which fails the step checks, so probability and condition ids
    // are only applied from the step menu.
    if (result >= prob100 && result <= prob25 && step >= 0 && step < 16)
        seq.step (bank, row, step).prob.store (probLevels[result - prob100]);
    else if (result >= condAlways && result <= condNot2nd && step >= 0 && step < 16)
        seq.step (bank, row, step).cond.store ((uint8_t) (result - condAlways));
    else if (result == audition)
        engine->noteOn (row, 0.95f);
    else if (result == clearRow)
        for (int k = 0; k < 16; ++k)
            clearStep (seq.step (bank, row, k));
    else if (result == copyRow)
    {
        for (int k = 0; k < 16; ++k)
        {
            const auto& s = seq.step (bank, row, k);
            rowClipboard[(size_t) k] = { s.on.load(), s.prob.load(), s.cond.load() };
        }
        // The clipboard belongs to the view and is not tied to a bank, so a row can be pasted into
        // another row or into another bank.
        hasClipboard = true;
    }
    else if (result == pasteRow && hasClipboard)
        for (int k = 0; k < 16; ++k)
        {
            auto& s = seq.step (bank, row, k);
            const auto& c = rowClipboard[(size_t) k];
            s.on.store (c.on);
            s.prob.store (c.prob);
            s.cond.store (c.cond);
        }
    else if (result == clearAllRows)
        for (int r = 0; r < StepSequencer::numRows; ++r)
            for (int k = 0; k < 16; ++k)
                clearStep (seq.step (bank, r, k));
    repaint();
}

void SliceSequencerView::mouseDown (const juce::MouseEvent& e)
{
    if (engine == nullptr)
        return;
    const auto p = e.getPosition();
    const bool right = e.mods.isPopupMenu();
    const int row = rowAt (p.y);

    // The menus are asynchronous, so the callbacks hold a SafePointer and drop the result if the
    // view has gone.
    juce::Component::SafePointer<SliceSequencerView> safe (this);
    if (p.y >= 20 && p.x < 56 && row >= 0)
    {
        if (right)
            buildRowMenu (row).showMenuAsync (juce::PopupMenu::Options(), [safe, row] (int result) {
                if (safe != nullptr)
                    safe->handleMenuResult (result, row, -1);
            });
        else
            engine->noteOn (row, 0.95f);
    }
    else if (p.y >= 20 && p.x >= 56 && row >= 0 && stepAt (p.x) >= 0)
    {
        const int step = stepAt (p.x);
        if (right)
            buildStepMenu (row, step).showMenuAsync (juce::PopupMenu::Options(), [safe, row, step] (int result) {
                if (safe != nullptr)
                    safe->handleMenuResult (result, row, step);
            });
        else
        {
            auto& s = engine->sequencer.step (activeBank(), row, step);
            // A left click flips only on; the step's probability and condition are kept.
            s.on.store (! s.on.load());
        }
    }
    else if (p.y < 20)
    {
        const int bank = bankAt (p);
        if (bank >= 0)
            engine->sequencer.activeBank.store (bank);
    }
    repaint();
}

void SliceSequencerView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A bank is hovered only in the header, and a row or step only below it.
    const int newBank = p.y < 20 ? bankAt (p) : -1;
    const int newRow = p.y >= 20 ? rowAt (p.y) : -1;
    const int newStep = newRow >= 0 && p.x >= 56 ? stepAt (p.x) : -1;
    if (newBank != hoverBank || newRow != hoverRow || newStep != hoverStep)
    {
        hoverBank = newBank;
        hoverRow = newRow;
        hoverStep = newStep;
        repaint();
    }
}

void SliceSequencerView::mouseExit (const juce::MouseEvent&)
{
    // A repaint happens only if something was hovered.
    if (hoverBank >= 0 || hoverRow >= 0 || hoverStep >= 0)
    {
        hoverBank = hoverRow = hoverStep = -1;
        repaint();
    }
}

void SliceSequencerView::pollPlayhead()
{
    if (engine == nullptr)
        return;
    const int step = engine->sequencer.currentStep.load();
    const int bank = activeBank();
    const bool playing = engine->sequencer.isPlaying(); // STOP clears the playhead at once
    // A repaint happens only when the step, bank or play state changed since the last poll.
    if (step != lastStep || bank != lastBank || playing != lastPlaying)
        repaint();
    lastStep = step;
    lastBank = bank;
    lastPlaying = playing;
}

void SliceSequencerView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff080808));
    const int bank = activeBank();
    const bool playing = engine != nullptr && engine->sequencer.isPlaying();
    const int playStep = engine != nullptr ? engine->sequencer.currentStep.load() : -1;

    // Bank header.
    g.setFont (uiFont (8.0f));
    g.setColour (juce::Colour (0xff555555));
    g.drawText ("BANK", bankLabelX(), 2, 40, 16, juce::Justification::centredRight);
    static const char* const labels[] = { "A", "B", "C", "D" };
    for (int i = 0; i < 4; ++i)
    {
        const auto b = bankButtonBounds (i);
        const bool active = i == bank;
        auto fill = juce::Colour (active ? 0xff3c0f7a : 0xff120820);
        if (i == hoverBank)
            fill = fill.brighter (0.25f);
        g.setColour (fill);
        g.fillRoundedRectangle (b.toFloat(), 3.0f);
        // The outline is offset by half a pixel from the button's left edge, inside the same 20 px
        // header.
        const juce::Rectangle<float> outline ((float) b.getX() + 0.5f, 2.5f, 25.0f, 15.0f);
        if (active)
        {
            g.setColour (juce::Colour (0xffbe90ff));
            g.drawRoundedRectangle (outline, 3.0f, 1.4f);
        }
        else
        {
            g.setColour (juce::Colour (0xff7c30e6).withAlpha (0.6f));
            g.drawRoundedRectangle (outline, 3.0f, 1.0f);
        }
        g.setFont (uiFont (9.5f));
        g.setColour (juce::Colour (active ? 0xffe6d4ff : 0xff9f84cc));
        g.drawText (labels[i], b, juce::Justification::centred);
    }

    const int w = getWidth();
    for (int r = 0; r < rowCount; ++r)
    {
        const auto rb = rowBounds (r);
        const int rh = rb.getHeight();
        g.setFont (uiFont (8.0f));
        g.setColour (juce::Colour (0xff444444));
        g.drawText (juce::String (r + 1), 0, rb.getY(), 18, rh, juce::Justification::centred);

        const SliceTag tag = rowTags[(size_t) r];
        if (tag != 0)
        {
            // The chip height is 65% of the row, at most 11 px, and it is centred vertically in
            // the row.
            const float m = juce::jmin ((float) rh * 0.65f, 11.0f);
            const juce::Rectangle<float> chip (20.0f, (float) rb.getY() + ((float) rh - m) * 0.5f, 32.0f, m);
            drawTagChip (g, chip, tag);
        }

        // This uses the same width formula as cellBounds; rows whose cells would be under 2 px
        // draw no steps.
        const int cw = (int) ((double) (w - 58) * 0.0625 - 2.0);
        if (cw < 2 || rh < 2)
            continue;
        for (int k = 0; k < 16; ++k)
        {
            const auto cell = cellBounds (r, k).toFloat();
            bool on = false;
            float prob = 1.0f;
            if (engine != nullptr)
            {
                const auto& s = engine->sequencer.step (bank, r, k);
                on = s.on.load();
                prob = s.prob.load();
            }
            // Off cells on every fourth step are slightly lighter, marking groups of four.
            auto base = juce::Colour (on ? 0xff5d1abb : (k % 4 == 0 ? 0xff15102a : 0xff0f0a1a));
            const bool atHead = playing && k == playStep;
            if (atHead)
                base = base.brighter (0.35f);
            g.setColour (base);
            g.fillRoundedRectangle (cell, 2.0f);
            if (on)
            {
                g.setColour (juce::Colour (0xff8844e8));
                g.drawRoundedRectangle (cell.reduced (0.5f), 2.0f, 0.8f);
                if (prob < 0.999f)
                {
                    // The dark band covers the bottom of the cell in proportion to 1 - prob. A 20
                    // px cell at 75% loses its lowest 5 px.
                    const float cover = cell.getHeight() * (1.0f - prob);
                    g.setColour (juce::Colours::black.withAlpha (0.55f));
                    g.fillRect (cell.withTrimmedTop (cell.getHeight() - cover));
                }
            }
            // The hover overlay lies over the step colour, and the playhead outline is drawn last,
            // above both.
            if (r == hoverRow && k == hoverStep)
            {
                g.setColour (juce::Colours::white.withAlpha (0.1f));
                g.fillRoundedRectangle (cell, 2.0f);
            }
            if (atHead)
            {
                g.setColour (juce::Colour (0xffbe90ff).withAlpha (0.8f));
                g.drawRoundedRectangle (cell, 2.0f, 1.2f);
            }
        }
    }
}
} // namespace qora
