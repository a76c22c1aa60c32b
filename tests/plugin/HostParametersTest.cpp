/*
 * Tests the host-facing parameter list of QoraPlugin. It checks that every parameter is
 * automatable, uniquely named and identified, and kept in a fixed host order. It checks that
 * values survive text round trips and typed entry. It checks that a host write and a model edit
 * land in one shared value, which the saved document carries and a restore brings back. It also
 * checks that writes from several threads, while audio runs and state is saved and restored, leave
 * every value in 0..1 and the output finite. The helper param finds a parameter by its host name,
 * and LoopedProcessor gives a test a slicer whose sliced loop is already published to the player.
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "support/AudioThreadLoop.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>
#include <set>
#include <thread>

using qora::ModelParameter;
using qora::QoraPlugin;

namespace
{
// Finds a parameter by its host name; a name that is not found is recorded as a test failure with
// the name attached.
ModelParameter& param (QoraPlugin& p, const char* name)
{
    auto* found = p.hostParameters.find (name);
    EXPECT_NE (found, nullptr) << name;
    static ModelParameter* none = nullptr;
    return found != nullptr ? *found : *none;
}

/** A processor with a two-slice loop in its slicer, published to the player. */
struct LoopedProcessor
{
    // Writes a sine file, loads it into the slicer, cuts it into two slices and publishes them, so
    // slice parameters have real slices behind them.
    LoopedProcessor()
    {
        EXPECT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (1, 48000, 48000.0, 110.0, 0.5f), 48000.0));
        EXPECT_TRUE (p.slicer.loadFile (loop));
        p.slicer.autoSlice (2);
        p.slicer.publishToEngine (p.slicePlayer);
    }
    qora::test::TempFolder folder;
    // Members are initialised in declaration order, so folder exists before loop asks it for a
    // path.
    juce::File loop = folder.file ("loop.wav");
    QoraPlugin p;
};
} // namespace

TEST (HostParameters, NamedAutomatableParametersInHostOrder)
{
    QoraPlugin p;
    const auto& all = p.getParameters();
    // A loose lower bound first, so the indexed lookups below cannot run past the end; the exact
    // count is checked after them.
    ASSERT_GE (all.size(), 48);
    std::set<juce::String> names, ids;
    for (auto* each : all)
    {
        EXPECT_TRUE (each->isAutomatable());
        names.insert (each->getName (100));
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (each))
            ids.insert (withId->getParameterID());
    }
    // A set drops duplicates, so its size matches the parameter count only when no two names (or
    // ids) repeat.
    EXPECT_EQ (names.size(), (size_t) all.size()) << "names must be unique";
    EXPECT_EQ (ids.size(), (size_t) all.size()) << "ids must be unique";

    // Pads first (seven values each), then the bus, then the slice slots.
    const std::vector<std::pair<int, const char*>> expected {
        { 0, "Pad 1 Volume" },   { 6, "Pad 1 Mute" },          { 7, "Pad 2 Volume" },      { 111, "Pad 16 Mute" },
        { 112, "Reverb Size" }, { 115, "Delay Time" },         { 117, "Delay Mix" },       { 118, "Slice 1 Volume" },
        { 120, "Slice 1 Transpose" }, { 165, "Slice 16 Transpose" },
    };
    // The indices follow from the layout: 16 pads of 7 values fill 0..111 (Pad 16 Mute is 15 × 7 +
    // 6 = 111), the bus takes 112..117, and 16 slices of 3 values take 118..165, which gives 166
    // in all.
    for (const auto& [index, name] : expected)
        EXPECT_EQ (all[index]->getName (100), name) << index;
    EXPECT_EQ (all.size(), 166);
    EXPECT_EQ (param (p, "Pad 3 Tune").getLabel(), "st");
    EXPECT_EQ (param (p, "Delay Time").getLabel(), "ms");
    EXPECT_TRUE (param (p, "Pad 1 Mute").isBoolean());
}

TEST (HostParameters, TextRoundTripsAndTypedValues)
{
    QoraPlugin p;
    // value → text → value within the text's precision, for every parameter and several values.
    for (auto* each : p.hostParameters.all())
        for (float v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.73f, 0.999f, 1.0f })
        {
            // The text is parsed back and then formatted and parsed once more; the second pass
            // must not move the value, so repeated text entry is stable.
            const auto text = each->getText (v, 100);
            const float back = each->getValueForText (text);
            const float again = each->getValueForText (each->getText (back, 100));
            EXPECT_NEAR (back, again, 1.0e-6f) << each->getName (100) << " " << text;
            // A boolean reads back only as 0 or 1, so any input lies within 0.5 of it; continuous
            // values must come back within the text's rounding.
            const float tolerance = each->isBoolean() ? 0.5f : 0.006f;
            EXPECT_NEAR (back, v, tolerance) << each->getName (100) << " " << text;
        }

    struct Typed
    {
        const char* name;
        const char* text;
        float plain;
    };
    // Plain values are in the parameter's own units after fromNormalised. "-6 dB" is 10^(-6/20) ≈
    // 0.501187. A volume of "7" lands on the top of the range, 1. A delay of "5" lands on 20 ms,
    // the bottom of the range. Text that cannot be read gives 0.
    const Typed cases[] {
        { "Pad 1 Volume", "0.5", 0.5f },        { "Pad 1 Volume", "-6 dB", 0.501187f }, { "Pad 1 Volume", "7", 1.0f },
        { "Pad 2 Pan", "L 0.50", -0.5f },       { "Pad 2 Pan", "R 1", 1.0f },           { "Pad 2 Pan", "C", 0.0f },
        { "Pad 2 Pan", "-0.25", -0.25f },      { "Pad 3 Tune", "-7 st", -7.0f },       { "Pad 4 Decay", "Off", 0.0f },
        { "Pad 4 Decay", "0.25 s", 0.25f },     { "Pad 5 Mute", "On", 1.0f },           { "Pad 5 Mute", "off", 0.0f },
        { "Delay Time", "500 ms", 500.0f },     { "Delay Time", "5", 20.0f },           { "Slice 4 Transpose", "12", 12.0f },
        { "Slice 4 Volume", "nonsense", 0.0f },
    };
    for (const auto& c : cases)
    {
        auto& each = param (p, c.name);
        EXPECT_NEAR (each.fromNormalised (each.getValueForText (c.text)), c.plain, 1.0e-4f) << c.name << " " << c.text;
    }
    // Normalised 0.25 of a -1..1 pan is -0.5, which is shown as "L 0.50"; a decay of 0 is shown as
    // "Off".
    EXPECT_EQ (param (p, "Pad 4 Decay").getText (0.0f, 100), "Off");
    EXPECT_EQ (param (p, "Pad 2 Pan").getText (0.25f, 100), "L 0.50");
}

TEST (HostParameters, HostAndModelShareOneValueThroughSaveAndRestore)
{
    LoopedProcessor rig;
    auto& p = rig.p;
    auto& volume = param (p, "Pad 3 Volume");
    auto& mute = param (p, "Pad 3 Mute");
    auto& slicePan = param (p, "Slice 2 Pan");
    auto& delay = param (p, "Delay Time");

    // A host write is the model's value at once.
    volume.setValue (volume.toNormalised (0.25f));
    mute.setValue (1.0f);
    slicePan.setValue (slicePan.toNormalised (-0.5f));
    delay.setValue (delay.toNormalised (500.0f));
    // Pad indices in the kit are zero-based, so getPad (2) is "Pad 3", and the write reaches both
    // the params and the snapshot.
    EXPECT_FLOAT_EQ (p.drumEngine.kit.getPad (2).getParams().volume, 0.25f);
    EXPECT_TRUE (p.drumEngine.kit.getPad (2).getParams().muted);
    EXPECT_FLOAT_EQ (p.drumEngine.kit.getPad (2).getSnapshot().volume, 0.25f);
    EXPECT_FLOAT_EQ (p.drumEngine.dlyTime.load(), 500.0f);
    // hostChanges counts only writes that change the value, so the repeated 0.25 below leaves it
    // at 1.
    EXPECT_EQ (volume.hostChanges.load(), 1u);
    volume.setValue (volume.toNormalised (0.25f)); // the host echoing its own value
    EXPECT_EQ (volume.hostChanges.load(), 1u);

    // The document saves what plays; the slicer model follows on the next sync.
    const auto doc = nlohmann::json::parse (qora::test::saveText (p));
    // The document already holds the host's values; drums[2] is Pad 3 and slice_params[1] is Slice
    // 2.
    EXPECT_FLOAT_EQ (doc["drums"][2]["volume"].get<float>(), 0.25f);
    EXPECT_TRUE (doc["drums"][2]["muted"].get<bool>());
    EXPECT_FLOAT_EQ (doc["slicer"]["slice_params"][1]["pan"].get<float>(), -0.5f);
    EXPECT_FLOAT_EQ (doc["bus"]["dly_time"].get<float>(), 500.0f);
    // The slicer's own slice table takes the automated pan only when the parameters sync with the
    // model.
    p.hostParameters.syncWithModel();
    EXPECT_FLOAT_EQ (p.slicer.getSlices()[1].params.pan, -0.5f);

    // A model edit (the editor, a kit load) is what the host reads.
    auto pad = p.drumEngine.kit.getPad (2).getParams();
    pad.volume = 0.75f;
    p.drumEngine.kit.getPad (2).setParams (pad);
    // The normalised value is compared directly with 0.75 because volume's range maps 0.75 to
    // itself.
    EXPECT_NEAR (volume.getValue(), 0.75f, 1.0e-6f);
    auto sp = p.slicer.getSlices()[1].params;
    sp.pan = 0.5f;
    p.slicer.setSliceParams (1, sp);
    p.slicer.publishToEngine (p.slicePlayer);
    // The slice pan edit becomes what the host reads once the slicer publishes to the player.
    EXPECT_NEAR (slicePan.fromNormalised (slicePan.getValue()), 0.5f, 1.0e-6f);

    // An edit of another slice republishes the table without undoing an automated value.
    slicePan.setValue (slicePan.toNormalised (-1.0f));
    auto first = p.slicer.getSlices()[0].params;
    first.volume = 0.5f;
    p.slicer.setSliceParams (0, first);
    p.slicer.publishToEngine (p.slicePlayer);
    // Slice 2 keeps its automated -1 even though the republished table came from a model that
    // still held 0.5 for it.
    EXPECT_NEAR (slicePan.fromNormalised (slicePan.getValue()), -1.0f, 1.0e-6f);

    // Restored into a new instance, the parameters read the saved values.
    QoraPlugin other;
    qora::test::restoreText (other, qora::test::saveText (p));
    EXPECT_NEAR (param (other, "Pad 3 Volume").getValue(), volume.getValue(), 1.0e-6f);
    // Mute is boolean, so its restored value is exactly 1.
    EXPECT_EQ (param (other, "Pad 3 Mute").getValue(), 1.0f);
    EXPECT_NEAR (param (other, "Delay Time").getValue(), delay.getValue(), 1.0e-6f);
}

// What plug-in validators do: values from several threads in any order while audio runs and the
// state is saved and restored; nothing may crash, every value stays in range, the output finite.
TEST (HostParameters, ChangesFromAnyThreadWhileAudioRunsAndStateMoves)
{
    LoopedProcessor rig;
    auto& p = rig.p;
    p.prepareToPlay (48000.0, 256);
    // This snapshot is taken before any thread starts; the restore loop alternates between it and
    // the state as it is at that moment.
    const auto saved = qora::test::saveText (p);
    juce::MidiBuffer midi;
    qora::test::AudioThreadLoop audio (2, 256, [&] (int block, juce::AudioBuffer<float>& buffer) {
        midi.clear();
        // Every eighth block starts note 36 at offset 0, so voices play while parameters move.
        if (block % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        // The host's own audio-thread writes.
        p.hostParameters.all()[(size_t) (block % 166)]->setValue ((float) (block % 7) / 6.0f);
    });

    std::atomic<bool> stop { false };
    // Each writer has its own generator and seed, so the two threads draw different parameters and
    // values without sharing random state.
    const auto writer = [&] (unsigned seed) {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-0.5f, 1.5f); // beyond 0..1 too
        const auto& all = p.hostParameters.all();
        while (! stop.load())
        {
            // Any parameter may be chosen, and the drawn values run from -0.5 to 1.5, outside the
            // 0..1 range; the end check requires every value to be back in 0..1.
            auto* each = all[random() % all.size()];
            each->setValue (value (random));
            (void) each->getText (each->getValue(), 32);
        }
    };
    std::thread a (writer, 1u), b (writer, 2u);
    // Twenty rounds alternate between restoring the early snapshot and restoring a fresh save, and
    // each is followed by a sync, all while the writers and the audio loop run.
    for (int i = 0; i < 20; ++i)
    {
        qora::test::restoreText (p, i % 2 == 0 ? saved : qora::test::saveText (p));
        p.hostParameters.syncWithModel();
    }
    // The writers are stopped and joined before the audio loop, so no write lands after the final
    // checks begin.
    stop = true;
    a.join();
    b.join();
    audio.stop();

    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.blocks(), 0);
    for (auto* each : p.hostParameters.all())
    {
        const float v = each->getValue();
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << each->getName (100);
    }
}
