/*
 * Checks the tour overlay, which dims the editor and walks through steps shown in a card. The
 * first test covers the card-placement rule on fixed rectangles. The next tests drive a bare
 * overlay through its buttons, keys and mouse, and the last ones run the full editor's main and
 * about tours. TourOverlayTest builds numbered steps whose target moves 40 pixels right per step
 * and whose onShow records the step index in `shown`, so a test can check which steps appeared and
 * in what order. MainTourTest gives each test a fresh HOME and a real editor, and walks forward
 * with goTo, which pumps messages so posted placement and view changes have run before anything is
 * checked.
 */
#include "UiTestSupport.h"
#include "support/LogCapture.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"
#include "ui/TourOverlay.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;
using Rect = juce::Rectangle<int>;

TEST (TourOverlayPlacement, CardGoesBelowAboveOrCentredAndStaysInside)
{
    // Editor-sized area: a 360 by 132 card centred in it lands at x (1220 - 360) / 2 = 430 and y
    // (620 - 132) / 2 = 244.
    const Rect editor (0, 0, 1220, 620);
    struct Case
    {
        const char* name;
        Rect bounds, target, expected;
    };
    // With room below, the card sits 14 pixels under the target (bottom 400 gives y 414) and is
    // centred on it (250 - 180 = 70). Above, it ends 14 pixels over the target (300 - 14 - 132 =
    // 154). Target heights 155 and 156 bracket the cutoff by one pixel. Off-centre targets clamp x
    // to an 18-pixel margin (842 = 1220 - 18 - 360). A narrow overlay shrinks the card to its
    // width minus 36, floored at zero.
    const Case cases[] = {
        { "no target: centred", editor, {}, { 430, 244, 360, 132 } },
        { "room below the grid", editor, { 20, 100, 460, 300 }, { 70, 414, 360, 132 } },
        { "just no room below, room above", editor, { 20, 300, 460, 156 }, { 70, 154, 360, 132 } },
        { "just room below", editor, { 20, 300, 460, 155 }, { 70, 469, 360, 132 } },
        { "room neither below nor above: centred", editor, { 20, 150, 460, 400 }, { 70, 244, 360, 132 } },
        { "near the left edge", editor, { 0, 10, 40, 20 }, { 18, 44, 360, 132 } },
        { "near the right edge", editor, { 1200, 10, 20, 20 }, { 842, 44, 360, 132 } },
        { "narrow overlay: width minus 36", { 0, 0, 200, 620 }, {}, { 18, 244, 164, 132 } },
        { "tiny overlay: no negative width", { 0, 0, 20, 620 }, {}, { 10, 244, 0, 132 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TourOverlay::placeCard (c.bounds, c.target), c.expected) << c.name;
}

namespace
{
struct TourOverlayTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        overlay.setBounds (0, 0, 1220, 620);
    }

    // Steps are titled Step 1, Step 2 and so on. Step i targets a 100 by 30 box at x 40 * i, y 40,
    // and its onShow appends i to `shown`. The lambdas capture `this`, so the steps must not
    // outlive the fixture.
    std::vector<TourStep> steps (int count)
    {
        std::vector<TourStep> list;
        for (int i = 0; i < count; ++i)
            list.push_back ({ "Step " + juce::String (i + 1), "Text", [i] { return Rect (40 * i, 40, 100, 30); },
                              [this, i] { shown.push_back (i); } });
        return list;
    }

    TourOverlay overlay;
    std::vector<int> shown;
    // Counts calls to the finish callback; each tour should raise it at most once.
    int finished = 0;
};
} // namespace

TEST_F (TourOverlayTest, ButtonsCounterAndKeysFollowTheSteps)
{
    overlay.start (steps (3), [this] { ++finished; });
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isActive());
    EXPECT_EQ (overlay.getCounterText(), "1 / 3");
    EXPECT_FALSE (overlay.previousButton.isVisible());
    EXPECT_EQ (overlay.nextButton.getButtonText(), "VOLGENDE");
    EXPECT_TRUE (overlay.closeButton.isVisible());
    // The first step's target is (0, 40, 100, 30), so the card must equal what placeCard gives for
    // that box.
    EXPECT_EQ (overlay.getCardBounds(), TourOverlay::placeCard (overlay.getLocalBounds(), { 0, 40, 100, 30 }));
    // Card row: counter left, then from the right VOLGENDE 78, gap 8, VORIGE 70, gap 8, SLUITEN 70.
    const auto inner = overlay.getCardBounds().reduced (14, 12);
    // inner is the card less 14 pixels on each side and 12 at top and bottom; the buttons are 28
    // high and sit on its bottom edge.
    EXPECT_EQ (overlay.nextButton.getBounds(), Rect (inner.getRight() - 78, inner.getBottom() - 28, 78, 28));
    EXPECT_EQ (overlay.closeButton.getRight(), inner.getRight() - 78 - 8 - 70 - 8);

    // Left on the first step is still consumed (true), but the index stays at 0.
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::leftKey))); // nothing before step 1
    EXPECT_EQ (overlay.getIndex(), 0);

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (overlay.getIndex(), 2);
    EXPECT_EQ (overlay.getCounterText(), "3 / 3");
    EXPECT_EQ (overlay.nextButton.getButtonText(), "KLAAR");
    EXPECT_FALSE (overlay.closeButton.isVisible());
    EXPECT_TRUE (overlay.previousButton.isVisible());
    // Keys the overlay does not handle return false, so they pass on to other components.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('x')));

    overlay.previousButton.onClick();
    EXPECT_EQ (overlay.getIndex(), 1);
    // onShow runs for every step shown, including the one returned to by going back, hence the
    // trailing 1.
    EXPECT_EQ (shown, (std::vector<int> { 0, 1, 2, 1 }));

    overlay.nextButton.onClick();
    overlay.nextButton.onClick(); // KLAAR
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (overlay.isActive());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.nextButton.isVisible());
    // After the tour has finished, next must not call the finish callback a second time.
    overlay.next(); // nothing more once it has ended
    EXPECT_EQ (finished, 1);
}

TEST_F (TourOverlayTest, ClicksInsideTheCardDoNothingOutsideGoOn)
{
    overlay.start (steps (2), [this] { ++finished; });
    const auto card = overlay.getCardBounds();
    // mouseDown is called directly: a click inside the card is ignored, and one outside it
    // advances like next.
    overlay.mouseDown (mouseEventAt (overlay, card.getCentre().toFloat()));
    EXPECT_EQ (overlay.getIndex(), 0);
    overlay.mouseDown (mouseEventAt (overlay, { 5.0f, 600.0f }));
    EXPECT_EQ (overlay.getIndex(), 1);
    overlay.mouseDown (mouseEventAt (overlay, { 5.0f, 600.0f })); // past the last step
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (TourOverlayTest, EscapeEmptyListsAndReplacedToursEachFinishOnce)
{
    overlay.start (steps (3), [this] { ++finished; });
    overlay.next();
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (overlay.isVisible());

    int emptyFinished = 0;
    // An empty step list finishes at once and leaves the overlay hidden and inactive.
    overlay.start ({}, [&] { ++emptyFinished; });
    EXPECT_EQ (emptyFinished, 1);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isActive());

    // A tour started over a running one replaces it without ending it.
    int first = 0, second = 0;
    overlay.start (steps (2), [&] { ++first; });
    overlay.start (steps (1), [&] { ++second; });
    EXPECT_EQ (overlay.getNumSteps(), 1);
    overlay.closeButton.onClick(); // SLUITEN
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
}

TEST_F (TourOverlayTest, TheDeferredPlacementFollowsWhatOnShowMoved)
{
    Rect target (20, 100, 460, 300);
    // onShow moves the target from (20, 100, 460, 300) to (20, 300, 460, 200). Its bottom, 500,
    // leaves no room below (500 + 14 + 132 > 620), so the card goes above, at 300 - 14 - 132 =
    // 154.
    std::vector<TourStep> list { { "Moves", "Text", [&] { return target; }, [&] { target = { 20, 300, 460, 200 }; } } };
    // Allocated on the heap so it can be deleted while a posted placement call is still queued.
    auto* safe = new TourOverlay();
    safe->setBounds (0, 0, 1220, 620);
    safe->start (std::move (list), {});
    EXPECT_EQ (safe->getCardBounds().getY(), 154); // placed for the moved target right away
    target = { 20, 100, 460, 300 };                  // ... moves back before the posted call runs
    // The posted placement reads the target again; with the bottom back at 400, the card goes
    // below, at 414.
    pumpMessages();
    EXPECT_EQ (safe->getCardBounds().getY(), 414);

    // The posted call finds the overlay gone and does nothing.
    safe->start ({ { "x", "y", {}, {} } }, {});
    // Deleted while the call posted by the preceding start is still queued.
    delete safe;
    pumpMessages();
}

namespace
{
struct MainTourTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        home = useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Marking the tour seen keeps the editor from starting it on its own, so each test starts
        // the tour it needs.
        processor.tourSeen = true; // started by hand below
        // createEditor returns a base pointer; the cast relies on the plug-in's editor being a
        // MainComponent.
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
        pumpMessages();
    }

    void TearDown() override { editor.reset(); }

    TourOverlay& tour() { return editor->getTourOverlay(); }
    // Bounds of a child component in the editor's coordinates, the space the step targets are
    // given in.
    Rect inEditor (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); }
    // The current step's target, or an empty rectangle when the step has none.
    Rect target() { return tour().getCurrentStep()->target ? tour().getCurrentStep()->target() : Rect(); }
    // Steps are counted from 1 here. goTo only moves forward: it calls next until the index is
    // step - 1, so a smaller step leaves the tour where it is. Pumping afterwards lets the
    // deferred card placement and any view switch made by onShow run.
    void goTo (int step)
    {
        while (tour().getIndex() + 1 < step)
            tour().next();
        pumpMessages();
    }

    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
    juce::File home;
};
} // namespace

TEST_F (MainTourTest, FifteenStepsHighlightTheirPartsAndSwitchViews)
{
    auto& area = editor->getMainArea();
    auto& slicer = area.slicerPanel;
    // Routes the keyboard to the slicer first, so step 2 has something to switch back.
    processor.slicerOwnsKeyboard = 1;
    editor->startMainTour();
    ASSERT_EQ (tour().getNumSteps(), 15);
    EXPECT_EQ (tour().getCurrentStep()->title, "Welkom bij QORA MORVA");
    EXPECT_TRUE (target().isEmpty());

    goTo (2); // routes the keyboard to DRUMS
    EXPECT_EQ (area.keyboardRoute, 0);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 0);
    EXPECT_TRUE (editor->getHeader().getDrumsButton().getToggleState());
    EXPECT_EQ (target(), inEditor (editor->getHeader().getDrumsButton()).getUnion (inEditor (editor->getHeader().getSlicerButton())));

    goTo (3);
    EXPECT_EQ (target(), inEditor (area.drumsPanel.grid));
    goTo (4);
    EXPECT_EQ (target(), inEditor (area.drumsPanel.inspectorTitle).expanded (180, 16));
    goTo (5);
    EXPECT_EQ (target(), inEditor (area.drumsPanel.kitSelector).expanded (8, 8));

    // Shows the sequencer first, so step 6 can be seen switching back to the slice pads.
    slicer.setShowSequencer (true);
    goTo (6); // SLICER route, slice pads shown
    EXPECT_EQ (area.keyboardRoute, 1);
    EXPECT_EQ (processor.slicerOwnsKeyboard.load(), 1);
    EXPECT_FALSE (slicer.isShowingSequencer());
    EXPECT_EQ (target(), inEditor (slicer.waveform));
    goTo (8);
    EXPECT_EQ (target(), inEditor (slicer.padView));
    goTo (10); // STEPS mode
    EXPECT_TRUE (slicer.isShowingSequencer());
    EXPECT_EQ (target(), inEditor (slicer.stepsButton).expanded (4, 4));
    goTo (11);
    EXPECT_EQ (target(), inEditor (slicer.sequencerView));
    goTo (13);
    EXPECT_EQ (target(), inEditor (slicer.bpmSyncButton).getUnion (inEditor (slicer.noOverlapButton)).expanded (4, 4));
    snapshot (*editor); // the logo's place is known once the header has painted
    goTo (14);
    EXPECT_EQ (tour().getCurrentStep()->title, juce::String::fromUTF8 ("QORA logo \xe2\x86\x92 over deze plugin"));
    EXPECT_FALSE (target().isEmpty());
    EXPECT_EQ (target(), editor->getLocalArea (&editor->getHeader(), editor->getHeader().getLogoBounds()));

    // From the top again: every step's card is placed, inside the overlay.
    editor->startMainTour();
    // The restart sets the index back to 0, so goTo can walk forward again through all 15 steps.
    for (int i = 1; i <= 15; ++i)
    {
        goTo (i);
        ASSERT_EQ (tour().getIndex(), i - 1);
        EXPECT_FALSE (tour().getCardBounds().isEmpty()) << i;
        EXPECT_TRUE (tour().getLocalBounds().contains (tour().getCardBounds())) << i << " " << tour().getCardBounds().toString();
    }
}

TEST_F (MainTourTest, EndingTheTourAnyWayMarksItSeen)
{
    // The marker file written when the tour ends; the checks below delete it between endings.
    const auto marker = MainComponent::tourMarkerFile();

    // KLAAR on step 15.
    editor->startMainTour();
    goTo (15);
    EXPECT_EQ (tour().getCounterText(), "15 / 15");
    EXPECT_EQ (tour().nextButton.getButtonText(), "KLAAR");
    EXPECT_FALSE (tour().closeButton.isVisible());
    // Cleared just before the ending, so only the ending can set it again.
    processor.tourSeen = false;
    tour().nextButton.onClick();
    EXPECT_TRUE (processor.tourSeen.load());
    EXPECT_TRUE (marker.existsAsFile());

    // Escape on step 5.
    marker.deleteFile();
    processor.tourSeen = false;
    editor->startMainTour();
    goTo (5);
    EXPECT_TRUE (tour().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (tour().isVisible());
    EXPECT_TRUE (processor.tourSeen.load());
    EXPECT_TRUE (marker.existsAsFile());

    // A profile where the marker cannot be written: the tour still ends and the project flag
    // still holds it back.
    marker.getParentDirectory().deleteRecursively();
    // A plain file now sits where the marker's folder should be, so writing the marker has to
    // fail.
    ASSERT_TRUE (marker.getParentDirectory().replaceWithText ("not a folder"));
    processor.tourSeen = false;
    qora::test::LogCapture log;
    editor->startMainTour();
    // finish ends the tour directly, without a button or key.
    tour().finish();
    EXPECT_TRUE (processor.tourSeen.load());
    EXPECT_FALSE (marker.existsAsFile());
    // The failed write is only logged, as a warning; the tour ends regardless.
    EXPECT_TRUE (log.contains (spdlog::level::warn, "cannot write the tour marker"));
}

TEST_F (MainTourTest, AboutTourRunsOnTopOfTheAboutPage)
{
    editor->startAboutTour();
    EXPECT_TRUE (editor->getInfoOverlay().isVisible());
    ASSERT_EQ (tour().getNumSteps(), 4);
    EXPECT_EQ (tour().getCurrentStep()->title, "QORA AUDIO");
    tour().next();
    // A 280 by 80 box centred on (610, 310).
    EXPECT_EQ (target(), Rect (610 - 140, 310 - 40, 280, 80));
    tour().next();
    tour().next();
    EXPECT_EQ (tour().getCurrentStep()->title, "Sluiten");
    tour().next();
    EXPECT_FALSE (tour().isActive());
    EXPECT_TRUE (editor->getInfoOverlay().isVisible()); // the page stays
    EXPECT_TRUE (processor.tourSeen.load());            // untouched by the about tour (set in SetUp)
}

TEST_F (MainTourTest, SnapshotsOfTourSteps)
{
    const auto plain = snapshot (*editor);
    editor->startMainTour();
    pumpMessages();

    // Step 1: everything dimmed (the pad grid too), the card in the middle.
    const auto grid = editor->getLocalArea (&editor->getMainArea().drumsPanel.grid,
                                            editor->getMainArea().drumsPanel.grid.getLocalBounds());
    // A point a quarter of the grid's height above its centre, still inside the grid.
    const auto inside = grid.getCentre().translated (0, -grid.getHeight() / 4);
    auto image = snapshot (*editor);
    saveSnapshot (image, "tour-step-01");
    // Dimmed at step 1: some channel at that point moves by more than 4 from the plain picture.
    EXPECT_GT (channelDistance (image.getPixelAt (inside.x, inside.y), plain.getPixelAt (inside.x, inside.y)), 4);

    // Step 3: the pad grid shows through undimmed, the rest stays dark.
    goTo (3);
    ASSERT_EQ (target(), grid);
    image = snapshot (*editor);
    saveSnapshot (image, "tour-step-03");
    // Step 3 targets the grid, so the same point stays within 2 of the plain picture, while (1100,
    // 300), outside the grid, is still dimmed.
    EXPECT_LE (channelDistance (image.getPixelAt (inside.x, inside.y), plain.getPixelAt (inside.x, inside.y)), 2);
    EXPECT_GT (channelDistance (image.getPixelAt (1100, 300), plain.getPixelAt (1100, 300)), 4);
    // The highlight's border around the grid.
    const auto border = image.getPixelAt (grid.getCentreX(), grid.getY() - 8);
    EXPECT_GT (border.getBlue(), 150) << border.toDisplayString (true);

    goTo (15);
    image = snapshot (*editor);
    saveSnapshot (image, "tour-step-15");
    const auto card = tour().getCardBounds();
    // The same rectangle as the centred case of the placement test.
    EXPECT_EQ (card, Rect (430, 244, 360, 132));
    const auto inCard = image.getPixelAt (card.getX() + 3, card.getBottom() - 4);
    // A pixel just inside the card's lower-left corner must be within 6 per channel of the card
    // colour.
    EXPECT_LE (channelDistance (inCard, juce::Colour (0xff10091e)), 6) << inCard.toDisplayString (true);
}
