/*
 * Checks that values reaching the drum and slicer panels from outside their ranges are clamped
 * through the shared value table, with each clamped value logging exactly one warning. It also
 * checks that the knobs take their minimum and maximum from that same table. The fixture loads a
 * generated sine loop and cuts it into four slices before it builds the editor, so the slice
 * setter has a slice 1 to write to.
 */
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "engine/shared/ValueTable.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <functional>
#include <memory>

using namespace qora;
using namespace qora::uitest;

namespace
{
struct ValueRangeEditorTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        const auto loop = folder.file ("loop.wav");
        // Writing and loading the file are asserted, so a failed file step stops the test here
        // rather than surfacing later inside a case.
        ASSERT_TRUE (test::writeWav (loop, test::makeSine (1, 48000, 48000.0, 110.0, 0.5f), 48000.0));
        ASSERT_TRUE (processor.slicer.loadFile (loop));
        processor.slicer.autoSlice (4);
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }

    void TearDown() override
    {
        // The editor is destroyed and the message queue drained before the fixture's members, the
        // processor among them, go away.
        editor.reset();
        pumpMessages();
    }

    DrumsPanel& drums() { return editor->getMainArea().drumsPanel; }
    PadParams pad (int i) { return processor.drumEngine.kit.getPad (i).getParams(); }

    test::TempFolder folder;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

// Each case calls one of the editor's setters with values outside their ranges.
TEST_F (ValueRangeEditorTest, SettersClampThroughTheValueTableAndWarnOncePerValue)
{
    struct Case
    {
        const char* what;
        std::function<void()> set;
        std::function<void()> check;
        std::vector<const char*> warned;
    };
    // Volume, tune and fadeIn are out of range while pan is inside it, so the slice case expects
    // three warnings, not four.
    SliceParams wild;
    wild.volume = 40.0f;
    wild.tune = -96.0f;
    wild.fadeIn = 0.8f;
    wild.pan = 0.5f;

    // Each case lists exactly the warnings it expects. Values inside their range, such as sendB
    // 0.5, dlyMix 0.25 and the slice pan, keep their value and log nothing.
    const std::vector<Case> cases {
        { "pad params", [&] { drums().onPadParamsChanged (3, 50.0f, -3.0f, 100.0f, -1.0f); },
          [&]
          {
              // Each value ends at its nearer table bound: 50 becomes 1, -3 becomes -1, 100
              // becomes 24 and -1 becomes 0.
              EXPECT_EQ (pad (3).volume, 1.0f);
              EXPECT_EQ (pad (3).pan, -1.0f);
              EXPECT_EQ (pad (3).tune, 24.0f);
              EXPECT_EQ (pad (3).decay, 0.0f);
          },
          { "pad 'volume' = 50", "pad 'pan' = -3", "pad 'tune' = 100", "pad 'decay' = -1" } },
        { "pad fx", [&] { drums().onPadFxChanged (2, 5.0f, -1.0f, 0.5f); },
          [&]
          {
              EXPECT_EQ (pad (2).saturation.drive, 1.0f);
              EXPECT_EQ (pad (2).sendA, 0.0f);
              EXPECT_EQ (pad (2).sendB, 0.5f);
          },
          { "'sat_drive' = 5", "'send_a' = -1" } },
        { "choke group", [&] { drums().onChokeChanged (1, 99); }, [&] { EXPECT_EQ (pad (1).chokeGroup, 8); }, { "'choke_group' = 99" } },
        { "reverb", [&] { drums().onReverbChanged (7.0f, -2.0f); },
          [&]
          {
              EXPECT_EQ (processor.drumEngine.rvSize.load(), 1.0f);
              EXPECT_EQ (processor.drumEngine.rvMix.load(), 0.0f);
          },
          { "'rv_size' = 7", "'rv_mix' = -2" } },
        { "delay", [&] { drums().onDelayChanged (5000.0f, 0.25f); },
          [&]
          {
              // 5000 is held at the delay time maximum of 1000, while the in-range mix of 0.25
              // passes through.
              EXPECT_EQ (processor.drumEngine.dlyTime.load(), 1000.0f);
              EXPECT_EQ (processor.drumEngine.dlyMix.load(), 0.25f);
          },
          { "'dly_time' = 5000" } },
        { "slice params", [&] { editor->getMainArea().slicerPanel.onSliceParams (1, wild); },
          [&]
          {
              const auto p = processor.slicer.getSlices().at (1).params;
              EXPECT_EQ (p.volume, 2.0f);
              EXPECT_EQ (p.tune, -12.0f);
              EXPECT_EQ (p.fadeIn, 0.5f);
              EXPECT_EQ (p.pan, 0.5f);
          },
          { "slice 'volume' = 40", "slice 'tune' = -96", "slice 'fade_in' = 0.8" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::LogCapture log;
        c.set();
        c.check();
        for (const auto* w : c.warned)
            EXPECT_EQ (log.count (spdlog::level::warn, w), 1) << w;
        // Counting every ValueTable warning in the capture shows that no other warning was logged
        // beside the expected ones.
        EXPECT_EQ (log.count (spdlog::level::warn, "ValueTable"), (int) c.warned.size());
    }
}

TEST_F (ValueRangeEditorTest, KnobRangesComeFromTheTable)
{
    // ASSERT_NE inside the lambda returns only from the lambda, so a missing key fails that one
    // check and the remaining knobs are still checked.
    const auto expectRange = [] (const juce::Slider& knob, values::Group group, const char* key) {
        const auto* found = values::find (group, key);
        ASSERT_NE (found, nullptr) << key;
        const auto& s = *found;
        EXPECT_EQ (knob.getMinimum(), s.min) << key;
        EXPECT_EQ (knob.getMaximum(), s.max) << key;
    };
    expectRange (drums().volKnob, values::Group::pad, "volume");
    expectRange (drums().tuneKnob, values::Group::pad, "tune");
    expectRange (drums().decayKnob, values::Group::pad, "decay");
    expectRange (drums().revKnob, values::Group::pad, "send_a");
    expectRange (drums().timeKnob, values::Group::bus, "dly_time");
    expectRange (drums().dmixKnob, values::Group::bus, "dly_mix");

    auto& inspector = editor->getMainArea().slicerPanel.inspector;
    // The inspector's knobs are fetched by index and checked against the slice group, which is
    // separate from the pad group even where key names such as volume and tune repeat.
    expectRange (inspector.knob (SliceInspector::volume), values::Group::slice, "volume");
    expectRange (inspector.knob (SliceInspector::tune), values::Group::slice, "tune");
    expectRange (inspector.knob (SliceInspector::fadeOut), values::Group::slice, "fade_out");
    expectRange (inspector.knob (SliceInspector::endTrim), values::Group::slice, "end_trim");
}
