#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace qora;
using namespace qora::uitest;

namespace
{
const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

/** Records what the host hears of one parameter. */
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { events.push_back ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<std::string> events;
};

struct EditHistoryTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        pumpMessages();
    }

    /** The model as the project document holds it: pads, bus, slicer. */
    nlohmann::json model()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto doc = nlohmann::json::parse (block.toString().toStdString());
        return { { "drums", doc["drums"] }, { "bus", doc["bus"] }, { "slicer", doc["slicer"] } };
    }

    juce::File writeSample (const juce::String& name, float hz)
    {
        const auto f = folder.file (name);
        EXPECT_TRUE (test::writeWav (f, test::makeSine (1, 4800, 48000.0, hz, 0.5f, 0.05), 48000.0));
        return f;
    }

    void importLoop()
    {
        const auto file = folder.file ("loop.wav");
        ASSERT_TRUE (test::writeWav (file, eightHitLoop(), 44100.0, 16));
        ASSERT_TRUE (slicer().onLoadFile (file));
        ASSERT_TRUE (waitForSlicerJobs (processor)); // the import runs in the background
        editor->timerCallback();
        editor->commitEdit();
    }

    bool press (const juce::KeyPress& key) { return editor->keyPressed (key); }
    bool muted (int pad) { return processor.drumEngine.kit.getPad (pad).getParams().muted; }

    DrumsPanel& drums() { return editor->getMainArea().drumsPanel; }
    SlicerPanel& slicer() { return editor->getMainArea().slicerPanel; }

    test::TempFolder folder;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (EditHistoryTest, UndoTakesBackOnlyTheLatestMuteAndRedoPutsItBack)
{
    drums().getPad (0).handleMenuResult (20);
    editor->commitEdit();
    drums().getPad (1).handleMenuResult (20);
    editor->commitEdit();
    ASSERT_TRUE (muted (0) && muted (1));

    EXPECT_TRUE (press (undoKey));
    EXPECT_TRUE (muted (0));
    EXPECT_FALSE (muted (1));
    EXPECT_FALSE (drums().getPad (1).muteButton.getToggleState()) << "the pad shows it";

    EXPECT_TRUE (press (redoKey));
    EXPECT_TRUE (muted (0) && muted (1));
    EXPECT_TRUE (drums().getPad (1).muteButton.getToggleState());

    // Plain Z still plays pad 13 and changes nothing; with nothing left to take back the keys go
    // to the host.
    EXPECT_TRUE (press (juce::KeyPress ('z')));
    EXPECT_TRUE (press (undoKey));
    EXPECT_TRUE (press (undoKey));
    EXPECT_FALSE (muted (0) || muted (1));
    EXPECT_FALSE (press (undoKey));
}

// Every kind of edit is one step: one Ctrl+Z gives the model back as it was, Ctrl+Shift+Z as edited.
TEST_F (EditHistoryTest, EachKindOfEditIsUndoneByOneUndo)
{
    importLoop();
    processor.drumEngine.kit.loadSample (4, writeSample ("hat.wav", 880.0f));
    editor->refreshDrumSampleNames();
    editor->commitEdit();

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        std::function<void()> prepare = {}; // an earlier edit of its own, before the one undone
    };
    auto& seq = processor.slicePlayer.sequencer;
    const Case cases[] {
        { "pad volume knob", [&] { drums().volKnob.setValue (0.3, juce::sendNotificationSync); } },
        { "mute", [&] { drums().getPad (2).handleMenuResult (20); } },
        { "solo", [&] { drums().getPad (3).handleMenuResult (21); } },
        { "choke group", [&] { drums().onChokeChanged (0, 3); } },
        { "sample load", [&] {
              drums().getPad (6).filesDropped ({ writeSample ("kick.wav", 60.0f).getFullPathName() }, 5, 5);
              ASSERT_TRUE (processor.padLoads.waitForAll (10000));
              pumpMessages();
          } },
        { "sample clear", [&] { drums().getPad (4).handleMenuResult (2); } },
        { "pad paste", [&] { drums().getPad (9).handleMenuResult (11); },
          [&] {
              drums().volKnob.setValue (0.6, juce::sendNotificationSync);
              drums().getPad (0).handleMenuResult (10);
          } },
        { "new kit", [&] { editor->createNewKit(); } },
        { "reverb size", [&] { drums().sizeKnob.setValue (0.9, juce::sendNotificationSync); } },
        { "marker added", [&] { slicer().onAddMarker (30000); } },
        { "slicing mode", [&] { slicer().onAutoSlice (4); } },
        { "slice settings", [&] { slicer().inspector.knob (SliceInspector::volume).setValue (0.5, juce::sendNotificationSync); } },
        { "step", [&] { seq.step (0, 1, 5).on.store (true); } },
        { "bank", [&] { seq.activeBank.store (2); } },
        { "row paste", [&] { slicer().sequencerView.handleMenuResult (304, 5, -1); },
          [&] {
              seq.step (seq.activeBank.load(), 0, 3).on.store (true); // the view copies from the shown bank
              slicer().sequencerView.handleMenuResult (303, 0, -1);
          } },
        { "groove", [&] { slicer().onGroove (true); } },
        { "no overlap", [&] { slicer().onNoOverlap (true); } },
    };
    for (const auto& c : cases)
    {
        if (c.prepare)
        {
            c.prepare();
            editor->commitEdit();
        }
        const auto before = model();
        c.edit();
        editor->commitEdit();
        const auto after = model();
        ASSERT_FALSE (before == after) << c.what << ": the edit changed nothing";
        ASSERT_TRUE (press (undoKey)) << c.what;
        EXPECT_TRUE (model() == before) << c.what << " undone differs by " << nlohmann::json::diff (before, model()).dump();
        ASSERT_TRUE (press (redoKey)) << c.what;
        EXPECT_TRUE (model() == after) << c.what << " redone differs by " << nlohmann::json::diff (after, model()).dump();
    }
}

TEST_F (EditHistoryTest, ADragIsOneStepAndHostAutomationIsNoEdit)
{
    const float start = processor.drumEngine.kit.getPad (0).getParams().volume;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    for (double v : { 0.8, 0.6, 0.4, 0.2 })
    {
        drums().volKnob.setValue (v, juce::sendNotificationSync);
        editor->commitEdit(); // the timer ticks during the drag
    }
    juce::ModifierKeys::currentModifiers = {};
    editor->commitEdit();

    // The host moves pad 2's volume meanwhile: not an edit of ours, and undo leaves it.
    auto* hostVolume = processor.hostParameters.pad (1, "Volume");
    hostVolume->setValue (hostVolume->toNormalised (0.33f));
    editor->commitEdit();

    EXPECT_TRUE (press (undoKey));
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (0).getParams().volume, start);
    EXPECT_FLOAT_EQ (processor.drumEngine.kit.getPad (1).getParams().volume, 0.33f);
    EXPECT_FALSE (press (undoKey)) << "the drag was one step and automation none";
}

TEST_F (EditHistoryTest, LoadingAProjectClearsTheHistory)
{
    drums().getPad (0).handleMenuResult (20);
    editor->commitEdit();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    editor->commitEdit();
    EXPECT_FALSE (press (undoKey));
    EXPECT_TRUE (muted (0));
}

TEST_F (EditHistoryTest, KnobDragsAreHostGesturesAndHostChangesMoveTheKnob)
{
    auto* volume = processor.hostParameters.pad (0, "Volume");
    HostListener listener;
    volume->addListener (&listener);

    auto& knob = drums().volKnob;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (mouseEventAt (knob, centre, left, centre));
    for (float dy : { 10.0f, 25.0f, 40.0f })
        knob.mouseDrag (mouseEventAt (knob, centre.translated (0.0f, dy), left, centre));
    knob.mouseUp (mouseEventAt (knob, centre.translated (0.0f, 40.0f), {}, centre));
    volume->removeListener (&listener);

    ASSERT_GE (listener.events.size(), 3u);
    EXPECT_EQ (listener.events.front(), "begin");
    EXPECT_EQ (listener.events.back(), "end");
    EXPECT_EQ (std::count (listener.events.begin(), listener.events.end(), "begin"), 1);
    EXPECT_GE (std::count (listener.events.begin(), listener.events.end(), "value"), 1);
    EXPECT_LT (processor.drumEngine.kit.getPad (0).getParams().volume, 1.0f) << "dragging down lowers it";
    EXPECT_NEAR (volume->getValue(), (float) knob.getValue(), 1.0e-6f);

    // A host change shows on the knob with the next tick.
    volume->setValue (volume->toNormalised (0.25f));
    editor->timerCallback();
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 0.25f);
    auto* mute = processor.hostParameters.pad (0, "Mute");
    mute->setValue (1.0f);
    editor->timerCallback();
    EXPECT_TRUE (drums().getPad (0).muteButton.getToggleState());
}
