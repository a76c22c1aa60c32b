/*
 * Drives SliceSequencerView through its mouse handlers, menu builders and geometry queries, and
 * reads the results back from the SlicePlayer it edits. A separate test covers MidiDragChip's drag
 * export. The fixture wires one view to one player with the look-and-feel at 400 x 184, so
 * coordinates are for that size unless a test resizes the view. Menus are inspected as data
 * through itemsOf instead of being shown. Choices are applied through handleMenuResult with the
 * row and step they target, and pattern state is read through step (bank, row, k).
 */
#include "UiTestSupport.h"

#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceTags.h"
#include "ui/QoraLookAndFeel.h"
#include "ui/slicer/MidiDragChip.h"
#include "ui/slicer/SliceSequencerView.h"

#include <map>

using namespace qora;
using namespace qora::uitest;

namespace
{
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> down)
{
    return mouseEventAt (c, p, mods, down);
}

// A left-button event at (x, y) whose press point is the same spot, as for a fresh click.
juce::MouseEvent leftAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> p ((float) x, (float) y);
    return eventAt (c, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), p);
}

// One menu item's text and flags. An id missing from the menu reads as this default through
// std::map's operator[]: disabled, unticked and with empty text.
struct MenuEntry
{
    juce::String text;
    bool enabled = false, ticked = false, header = false;
};

std::map<int, MenuEntry> itemsOf (const juce::PopupMenu& menu, std::vector<juce::String>* headers = nullptr)
{
    std::map<int, MenuEntry> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Section headers are collected in menu order when a vector is given.
        if (item.isSectionHeader && headers != nullptr)
            headers->push_back (item.text);
        // Items with id 0 stay out of the map; only items with an id can be looked up.
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled, item.isTicked, item.isSectionHeader };
    }
    return items;
}

struct SliceSequencerViewTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        // The look-and-feel is attached before the bounds are set, and detached in TearDown before
        // lnf is destroyed.
        view.setLookAndFeel (&lnf);
        view.setBounds (0, 0, 400, 184);
        view.setEngine (&player);
    }
    void TearDown() override { view.setLookAndFeel (nullptr); }

    // Step k of a row in a bank of the player's sequencer, used both to arrange and to read
    // pattern state.
    PatternStep& step (int bank, int row, int k) { return player.sequencer.step (bank, row, k); }

    // Members are destroyed in reverse order (view, then player, then lnf), so the view never
    // outlives its engine or its look-and-feel.
    QoraLookAndFeel lnf;
    SlicePlayer player;
    SliceSequencerView view;
};
} // namespace

TEST_F (SliceSequencerViewTest, BankButtonsAndLabelFollowTheWidth)
{
    struct Case { int width, label; std::array<int, 4> buttons; };
    // At width 400 the label sits at x 88 and the buttons at 130 + 30 i. At 250 everything moves
    // left by 70: label 18, buttons 60 + 30 i. Each button is 26 x 16 at y 2, leaving 4-pixel
    // gaps.
    for (const auto& c : { Case { 400, 88, { 130, 160, 190, 220 } }, Case { 250, 18, { 60, 90, 120, 150 } } })
    {
        view.setSize (c.width, 184);
        EXPECT_EQ (view.bankLabelX(), c.label) << c.width;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (view.bankButtonBounds (i), juce::Rectangle<int> (c.buttons[(size_t) i], 2, 26, 16)) << c.width;
    }
}

TEST_F (SliceSequencerViewTest, RowsAndCellsForEightRowsIn184Pixels)
{
    EXPECT_EQ (view.getRowCount(), 8);
    // Row 0 spans y 23..40 and row 7 starts at 163, so rows start 20 pixels apart: 23 + 7 x 20 =
    // 163.
    EXPECT_EQ (view.rowBounds (0).getY(), 23);
    EXPECT_EQ (view.rowBounds (0).getBottom(), 41); // y 23..40
    EXPECT_EQ (view.rowBounds (7).getY(), 163);
    EXPECT_EQ (view.cellBounds (0, 0).getX(), 57);
    EXPECT_EQ (view.cellBounds (0, 1).getX(), 78); // 1 * 342 / 16 + 57 = 78.375
    EXPECT_EQ (view.cellBounds (0, 0).getWidth(), 19);

    struct Hit { int y, row; };
    // y 20 and 22, above row 0's top, still hit row 0. y 41 hits row 0 and 42 row 1, so the
    // 2-pixel gap is split between neighbours. From 182 on, no row is hit.
    for (const auto& h : { Hit { 20, 0 }, Hit { 22, 0 }, Hit { 41, 0 }, Hit { 42, 1 }, Hit { 181, 7 }, Hit { 182, -1 },
                           Hit { 190, -1 } })
        EXPECT_EQ (view.rowAt (h.y), h.row) << "y " << h.y;
    struct Col { int x, step; };
    // Cells start at 57 and are 342 / 16 = 21.375 apart. x 55 and 56 still give step 0, 77 is step
    // 0 and 78 step 1. 397 is step 15 and 399 is none; 30 lies in the label column.
    for (const auto& c : { Col { 30, -1 }, Col { 55, 0 }, Col { 56, 0 }, Col { 77, 0 }, Col { 78, 1 }, Col { 397, 15 }, Col { 399, -1 } })
        EXPECT_EQ (view.stepAt (c.x), c.step) << "x " << c.x;
}

TEST_F (SliceSequencerViewTest, ClicksToggleStepsSwitchBanksAndAudition)
{
    // (60, 30) is row 0, step 0; a second click turns the step off again.
    view.mouseDown (leftAt (view, 60, 30));
    EXPECT_TRUE (step (0, 0, 0).on.load());
    view.mouseDown (leftAt (view, 60, 30));
    EXPECT_FALSE (step (0, 0, 0).on.load());

    // Button B spans x 160..185, so this press makes bank 1 active.
    view.mouseDown (leftAt (view, 165, 10)); // button B
    EXPECT_EQ (player.sequencer.activeBank.load(), 1);
    // (100 - 57) / 21.375 is about 2.01, giving step 2; y 170 lies in row 7 (163..180). The step
    // lands in the active bank only.
    view.mouseDown (leftAt (view, 100, 170)); // row 7, step 2, now in bank B
    EXPECT_TRUE (step (1, 7, 2).on.load());
    EXPECT_FALSE (step (0, 7, 2).on.load());

    EXPECT_EQ (player.pendingTriggers(), 0);
    // x 10 lies in the label column and y 50 in row 1. A press there auditions through the player,
    // counted by pendingTriggers.
    view.mouseDown (leftAt (view, 10, 50)); // row label 1
    EXPECT_EQ (player.pendingTriggers(), 1);

    // Button A ends at 155 and B starts at 160, so x 158 falls in the gap and the bank stays 1.
    view.mouseDown (leftAt (view, 158, 10)); // between buttons A and B: nothing
    EXPECT_EQ (player.sequencer.activeBank.load(), 1);
}

TEST_F (SliceSequencerViewTest, StepMenuTicksProbabilityAndCondition)
{
    // Probability 0.7 matches none of items 101..104, so none is ticked. Condition 5 ticks item
    // 206; a condition maps to item 201 + condition.
    step (0, 2, 5).prob.store (0.7f);
    step (0, 2, 5).cond.store (5);
    std::vector<juce::String> headers;
    auto items = itemsOf (view.buildStepMenu (2, 5), &headers);
    ASSERT_GE (headers.size(), 2u);
    // Header numbers are one-based: step 5 of row 2 reads as step 6 and slice 3.
    EXPECT_EQ (headers[0], juce::String (juce::CharPointer_UTF8 ("Step 6 \xe2\x80\x94 Slice 3")));
    EXPECT_EQ (headers[1], "Condition");
    for (int id = 101; id <= 104; ++id)
        EXPECT_FALSE (items[id].ticked) << id;
    EXPECT_TRUE (items[206].ticked);
    EXPECT_EQ (items[206].text, "Not 2nd");
    for (int id = 201; id <= 205; ++id)
        EXPECT_FALSE (items[id].ticked) << id;
    EXPECT_FALSE (items[304].enabled);

    struct Case { float prob; int ticked; };
    // 0.755 still ticks 102, the second choice, so a value near a choice ticks it and not only an
    // exact one.
    for (const auto& c : { Case { 1.0f, 101 }, Case { 0.755f, 102 }, Case { 0.5f, 103 }, Case { 0.25f, 104 } })
    {
        step (0, 2, 5).prob.store (c.prob);
        items = itemsOf (view.buildStepMenu (2, 5));
        for (int id = 101; id <= 104; ++id)
            EXPECT_EQ (items[id].ticked, id == c.ticked) << c.prob << " item " << id;
    }

    // 104 sets probability 0.25 and 203 sets condition 2 (203 - 201). Result 0, a dismissed menu,
    // changes nothing.
    view.handleMenuResult (104, 2, 5);
    EXPECT_FLOAT_EQ (step (0, 2, 5).prob.load(), 0.25f);
    view.handleMenuResult (203, 2, 5);
    EXPECT_EQ (step (0, 2, 5).cond.load(), 2);
    view.handleMenuResult (0, 2, 5); // dismissed
    EXPECT_EQ (step (0, 2, 5).cond.load(), 2);
}

TEST_F (SliceSequencerViewTest, RowMenuAndClipboardAcrossBanks)
{
    std::vector<juce::String> headers;
    // The row menu for row 1 is headed one-based, "Slice 2". Paste, item 304, stays disabled until
    // a row has been copied.
    auto items = itemsOf (view.buildRowMenu (1), &headers);
    ASSERT_FALSE (headers.empty());
    EXPECT_EQ (headers[0], "Slice 2");
    EXPECT_EQ (items[301].text, "Audition");
    EXPECT_EQ (items[305].text, "Clear all rows");
    EXPECT_FALSE (items[304].enabled);

    for (int k : { 0, 3, 8 })
        step (0, 1, k).on.store (true);
    step (0, 1, 3).prob.store (0.5f);
    step (0, 1, 8).cond.store (4);
    // 303 copies row 1 of the active bank, bank 0 here, with each step's on flag, probability and
    // condition. A step of -1 marks a row command.
    view.handleMenuResult (303, 1, -1);
    EXPECT_TRUE (view.hasRowClipboard());
    EXPECT_TRUE (itemsOf (view.buildRowMenu (1))[304].enabled);

    // With bank 1 made active, the paste writes into bank 1, row 4, and leaves bank 0's row 4
    // alone.
    player.sequencer.activeBank.store (1);
    view.handleMenuResult (304, 4, -1);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (step (1, 4, k).on.load(), step (0, 1, k).on.load()) << k;
        EXPECT_FLOAT_EQ (step (1, 4, k).prob.load(), step (0, 1, k).prob.load()) << k;
        EXPECT_EQ (step (1, 4, k).cond.load(), step (0, 1, k).cond.load()) << k;
    }
    EXPECT_FALSE (step (0, 4, 0).on.load()); // bank A row 5 untouched

    // 302 clears the row's on flags and also resets probability to 1.0.
    view.handleMenuResult (302, 4, -1);
    for (int k = 0; k < 16; ++k)
        EXPECT_FALSE (step (1, 4, k).on.load());
    EXPECT_FLOAT_EQ (step (1, 4, 3).prob.load(), 1.0f);

    player.sequencer.activeBank.store (0);
    // 305 clears every row of the active bank whatever row is passed, and resets conditions to 0.
    view.handleMenuResult (305, 0, -1);
    EXPECT_FALSE (step (0, 1, 0).on.load());
    EXPECT_EQ (step (0, 1, 8).cond.load(), 0);

    // 301 auditions the given row, queuing one trigger.
    view.handleMenuResult (301, 2, -1);
    EXPECT_EQ (player.pendingTriggers(), 1);
}

TEST_F (SliceSequencerViewTest, FewerRowsKeepTheHiddenPatterns)
{
    // A step in row 5, beyond the three rows shown next, must survive the row count shrinking and
    // growing back.
    step (0, 5, 1).on.store (true);
    std::array<SliceTag, 16> tags {};
    tags[0] = SliceTags::kick;
    // With three rows, y 181 falls in row 2, the last one.
    view.setRows (3, tags);
    EXPECT_EQ (view.getRowCount(), 3);
    EXPECT_EQ (view.rowAt (181), 2);
    // A request for zero rows leaves one row.
    view.setRows (0, tags);
    EXPECT_EQ (view.getRowCount(), 1);
    view.setRows (8, tags);
    EXPECT_TRUE (step (0, 5, 1).on.load());
}

TEST_F (SliceSequencerViewTest, HoverFollowsThePointer)
{
    // (60, 30) is row 0, step 0, so no bank button is hovered.
    view.mouseMove (leftAt (view, 60, 30));
    EXPECT_EQ (view.getHoverRow(), 0);
    EXPECT_EQ (view.getHoverStep(), 0);
    EXPECT_EQ (view.getHoverBank(), -1);
    // (135, 10) lies on button A, bank 0, which clears the cell hover.
    view.mouseMove (leftAt (view, 135, 10));
    EXPECT_EQ (view.getHoverBank(), 0);
    EXPECT_EQ (view.getHoverRow(), -1);
    // Leaving the view clears the bank hover.
    view.mouseExit (leftAt (view, 500, 500));
    EXPECT_EQ (view.getHoverBank(), -1);
}

TEST_F (SliceSequencerViewTest, PaintsPatternAndPlayhead)
{
    std::array<SliceTag, 16> tags {};
    tags[0] = SliceTags::kick;
    tags[1] = SliceTags::snare;
    tags[2] = SliceTags::hiHat;
    view.setRows (8, tags);
    // Row 0 is on at steps 0, 4, 8 and 12.
    for (int k = 0; k < 16; k += 4)
        step (0, 0, k).on.store (true);
    step (0, 1, 4).on.store (true);
    step (0, 1, 12).on.store (true);
    step (0, 2, 2).on.store (true);
    step (0, 2, 2).prob.store (0.25f);
    // Playing with the current step at 6 puts the playhead on column 6.
    player.sequencer.setPlaying (true);
    player.sequencer.currentStep.store (6);

    const auto image = snapshot (view);
    saveSnapshot (image, "slicer_sequencer_pattern_playhead");

    const auto centre = [&] (int row, int k) { return view.cellBounds (row, k).getCentre(); };
    const auto at = [&] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };
    // An on step, then off cells of row 3 at steps 1 and 4; the two off cells are expected in
    // different fills.
    EXPECT_LE (channelDistance (at (centre (0, 0)), juce::Colour (0xff5d1abb)), 2);
    EXPECT_LE (channelDistance (at (centre (3, 1)), juce::Colour (0xff0f0a1a)), 2);
    EXPECT_LE (channelDistance (at (centre (3, 4)), juce::Colour (0xff15102a)), 2);
    // The playhead column is brighter than its neighbour.
    EXPECT_GT (at (centre (3, 6)).getBrightness(), at (centre (3, 5)).getBrightness() + 0.02f);
    // A 25 % step: bright at the top, darkened below.
    const auto cell = view.cellBounds (2, 2);
    // Compares 2 pixels below the cell's top with 3 pixels above its bottom, on the centre column.
    EXPECT_GT (image.getPixelAt (cell.getCentreX(), cell.getY() + 2).getBrightness(),
               image.getPixelAt (cell.getCentreX(), cell.getBottom() - 3).getBrightness() + 0.05f);
    // Tag chip of row 0 in the kick colour.
    const auto r0 = view.rowBounds (0);
    // x 23 lies in the tag chip left of the cells. Alpha is forced to 1 on both sides so only the
    // colour channels are compared, within 40.
    EXPECT_LE (channelDistance (image.getPixelAt (23, r0.getCentreY()).withAlpha (1.0f),
                                juce::Colour (tagColour (SliceTags::kick)).withAlpha (1.0f)),
               40);
    player.sequencer.setPlaying (false);
}

TEST (MidiDragChipTest, DragBeyondFivePixelsExportsOnce)
{
    MORVA_REQUIRE_DISPLAY();
    MidiDragChip chip;
    chip.setBounds (0, 0, 64, 18);
    // createTempFile yields an unused path; createDirectory makes it a folder, removed at the end
    // by deleteRecursively.
    const auto dir = juce::File::createTempFile ("chip");
    dir.createDirectory();
    const auto file = dir.getChildFile ("LOOP_pattern.mid");
    // The file just has to exist; its content is never read here.
    file.replaceWithText ("x");
    int provided = 0;
    std::vector<juce::File> dragged;
    chip.fileProvider = [&] { ++provided; return file; };
    chip.startExternalDrag = [&] (const juce::File& f) { dragged.push_back (f); };

    const juce::Point<float> down (10.0f, 9.0f);
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    chip.mouseDown (eventAt (chip, down, mods, down));
    // A 4-pixel move from (10, 9) asks for no file. The move to x 17, 7 pixels, crosses the
    // threshold and exports once; the move to 30 in the same gesture exports nothing more.
    chip.mouseDrag (eventAt (chip, { 14.0f, 9.0f }, mods, down));
    EXPECT_EQ (provided, 0);
    chip.mouseDrag (eventAt (chip, { 17.0f, 9.0f }, mods, down));
    chip.mouseDrag (eventAt (chip, { 30.0f, 9.0f }, mods, down));
    EXPECT_EQ (provided, 1);
    ASSERT_EQ (dragged.size(), 1u);
    EXPECT_EQ (dragged[0], file);

    // A provider that fails (no file) starts no drag.
    chip.fileProvider = [&] { ++provided; return juce::File(); };
    // A new press starts a new gesture, so the provider is asked again, and the empty File it
    // returns starts no drag.
    chip.mouseDown (eventAt (chip, down, mods, down));
    chip.mouseDrag (eventAt (chip, { 30.0f, 9.0f }, mods, down));
    EXPECT_EQ (provided, 2);
    EXPECT_EQ (dragged.size(), 1u);

    EXPECT_EQ (chip.getTooltip(), "Drag into the DAW to export this pattern as MIDI");
    // Entering sets the hover state and exiting clears it; the snapshot in between shows the
    // hovered chip.
    chip.mouseEnter (eventAt (chip, down, mods, down));
    EXPECT_TRUE (chip.isHovered());
    saveSnapshot (snapshot (chip), "slicer_midi_chip_hover");
    chip.mouseExit (eventAt (chip, down, mods, down));
    EXPECT_FALSE (chip.isHovered());
    dir.deleteRecursively();
}
