#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace qora
{
class SlicePlayer;

/**
    The 16-step grid of the slicer: four bank buttons, one row per slice and the step and row
    menus. Edits go straight into the atomic step fields of the player's active bank; a 30 Hz
    timer repaints when the playhead or the bank changes. Message thread only.
*/
class SliceSequencerView : public juce::Component, private juce::Timer
{
public:
    enum MenuItem
    {
        prob100 = 101, prob75 = 102, prob50 = 103, prob25 = 104,
        condAlways = 201, condEvery2nd = 202, condEvery4th = 203, condFill = 204, condFirstBar = 205, condNot2nd = 206,
        audition = 301, clearRow = 302, copyRow = 303, pasteRow = 304, clearAllRows = 305
    };

    struct ClipStep
    {
        bool on = false;
        float prob = 1.0f;
        uint8_t cond = 0;
    };

    SliceSequencerView();
    ~SliceSequencerView() override;

    void setEngine (SlicePlayer* player);
    SlicePlayer* getEngine() const noexcept { return engine; }
    /** Rows shown (clamped to 1..16) and their drum tags (0 = none); missing tags read 0. */
    void setRows (int count, const std::array<SliceTag, 16>& tags);
    int getRowCount() const noexcept { return rowCount; }

    // Geometry, in the view's pixels.
    int bankButtonX (int bank) const;
    int bankLabelX() const;
    juce::Rectangle<int> bankButtonBounds (int bank) const { return { bankButtonX (bank), 2, 26, 16 }; }
    juce::Rectangle<int> rowBounds (int row) const;
    juce::Rectangle<int> cellBounds (int row, int step) const;
    /** Row under y, or -1. */
    int rowAt (int y) const;
    /** Step under x, or -1. */
    int stepAt (int x) const;
    /** Bank button under the point, or -1. */
    int bankAt (juce::Point<int> p) const;

    /** The menus exactly as shown on a right-click (also used by the tests). */
    juce::PopupMenu buildRowMenu (int row) const;
    juce::PopupMenu buildStepMenu (int row, int step) const;
    /** Applies a menu choice (0 = dismissed) to `row` (and `step` for the step items). */
    void handleMenuResult (int result, int row, int step);

    bool hasRowClipboard() const noexcept { return hasClipboard; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getHoverStep() const noexcept { return hoverStep; }
    int getHoverBank() const noexcept { return hoverBank; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** The timer's work: repaints when the playhead step, the play state or the active bank changed. */
    void pollPlayhead();

private:
    void timerCallback() override { pollPlayhead(); }
    int activeBank() const;

    SlicePlayer* engine = nullptr;
    int rowCount = 8;
    std::array<SliceTag, 16> rowTags {};
    int lastStep = -1, lastBank = -1;
    bool lastPlaying = false;
    int hoverRow = -1, hoverStep = -1, hoverBank = -1;
    std::array<ClipStep, 16> rowClipboard {};
    bool hasClipboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceSequencerView)
};
} // namespace qora
