// A new instance plays the factory kit and the demo loop at once; a restored project always wins
// over them, wherever the background load is when the restore comes.

#include "StateTestSupport.h"
#include "support/FactoryFixture.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include "engine/slicer/ImportSequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qora;
using Stage = FactoryDefaults::Stage;

namespace
{
struct FactoryDefaultsTest : ::testing::Test
{
    test::TempFolder folder;
    FactoryContent content = test::writeFactoryFixture (folder.path().getChildFile ("MORVA Factory"));

    static std::vector<juce::File> filesOf (const DrumPad& pad)
    {
        std::vector<juce::File> files;
        for (int s = 0; s < pad.getSampleCount(); ++s)
            files.push_back (pad.getSampleFile (s));
        return files;
    }

    static int stepsOn (const StepSequencer& seq, int bank)
    {
        int on = 0;
        for (int row = 0; row < StepSequencer::numRows; ++row)
            for (int step = 0; step < StepSequencer::numSteps; ++step)
                on += seq.step (bank, row, step).on.load() ? 1 : 0;
        return on;
    }

    /** Peak of one block rendered with `midi`. */
    static float renderPeak (QoraPlugin& p, juce::MidiBuffer midi, int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            midi.clear();
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }
        return peak;
    }

    /** Everything of the defaults is gone: what a restored project must find. */
    void expectNothingOfTheDefaults (QoraPlugin& p)
    {
        auto& kit = p.drumEngine.kit;
        for (int pad = 0; pad < DrumKit::numPads; ++pad)
        {
            SCOPED_TRACE (pad);
            if (pad == 5)
                continue; // the restored project's own pad
            EXPECT_EQ (kit.getPad (pad).getSampleCount(), 0);
            const auto params = kit.getPad (pad).getParams();
            EXPECT_EQ (params.name, DrumKit::defaultParams (pad).name);
            EXPECT_EQ (params.velocityCurve, VelocityCurve::linear);
        }
        EXPECT_EQ (kit.getName(), "Untitled Kit");
        EXPECT_EQ (kit.getFolder(), juce::File());
        EXPECT_EQ (p.slicer.getFile(), juce::File());
        EXPECT_TRUE (p.slicer.getSlices().empty());
        EXPECT_EQ (p.slicer.getOriginalBpm(), AudioSlicer::defaultOriginalBpm);
        for (int bank = 0; bank < StepSequencer::numBanks; ++bank)
            EXPECT_EQ (stepsOn (p.slicePlayer.sequencer, bank), 0) << "bank " << bank;
        for (const auto& offset : p.slicePlayer.sequencer.grooveOffsets)
            EXPECT_EQ (offset.load(), 0.0f);
        const auto saved = test::saveText (p);
        EXPECT_EQ (saved.find ("Fixture"), std::string::npos) << saved.substr (0, 400);
        EXPECT_EQ (saved.find (FactoryContent::loopFileName), std::string::npos);
    }
};
} // namespace

TEST_F (FactoryDefaultsTest, ANewInstancePlaysTheKitAndTheLoopOnceLoaded)
{
    QoraPlugin p (content);
    p.prepareToPlay (44100.0, 512);
    p.defaults.settle();
    ASSERT_EQ (p.defaults.getStage(), Stage::loaded);

    auto& kit = p.drumEngine.kit;
    EXPECT_EQ (kit.getName(), "MORVA - Factory");
    EXPECT_EQ (filesOf (kit.getPad (0)), std::vector<juce::File> { content.kitFile.getSiblingFile ("Fixture Kick.wav") });
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 2);
    EXPECT_EQ (kit.getPad (0).getParams().name, "Fixture Kick");
    // Notes follow the processor's pad order, also for pads the kit document gives other notes
    // and although the load finished after prepareToPlay.
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        EXPECT_EQ (kit.getPad (pad).getParams().midiNote, 36 + pad) << pad;

    EXPECT_EQ (p.slicer.getFile(), content.loopFile);
    EXPECT_EQ (p.slicer.getSlices().size(), (size_t) FactoryDefaults::demoSlices);
    EXPECT_EQ (p.slicer.getOriginalBpm(), FactoryContent::loopBpm);
    EXPECT_GE (p.slicer.getKey().keyIndex, 0);
    ASSERT_NE (p.slicePlayer.tableSnapshot(), nullptr);
    const auto& seq = p.slicePlayer.sequencer;
    for (const auto& d : FactoryDefaults::demoPattern)
        EXPECT_TRUE (seq.step (0, d.row, d.step).on.load()) << d.row << "/" << d.step;
    EXPECT_EQ (stepsOn (seq, 0), (int) FactoryDefaults::demoPattern.size());
    for (int bank = 1; bank < StepSequencer::numBanks; ++bank)
        EXPECT_EQ (stepsOn (seq, bank), 0);

    // MIDI notes play the pads; PLAY plays the pattern (no note at all).
    EXPECT_EQ (renderPeak (p, {}), 0.0f);
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8) 120), 0);
    EXPECT_GT (renderPeak (p, note), 0.05f);
    p.drumEngine.stopAll();
    renderPeak (p, {}, 40);
    p.slicePlayer.sequencer.setPlaying (true);
    EXPECT_GT (renderPeak (p, {}, 20), 0.05f);

    // The editor's explicit actions still empty what they empty.
    kit.newKit();
    p.slicer.clearSample();
    EXPECT_EQ (kit.getPad (0).getSampleCount(), 0);
    EXPECT_EQ (p.slicer.getSampleBuffer().getNumSamples(), 0);
}

TEST_F (FactoryDefaultsTest, ARestoreWinsWhereverTheLoadIs)
{
    const auto userFile = folder.file ("user.wav");
    ASSERT_TRUE (test::writeWav (userFile, test::makeSine (1, 4410, 44100.0, 330.0, 0.5f), 44100.0, 16));
    nlohmann::json pads = nlohmann::json::array();
    for (int i = 0; i < 5; ++i)
        pads.push_back (nlohmann::json::object());
    pads.push_back ({ { "files", { userFile.getFullPathName().toStdString() } } });
    const nlohmann::json project { { "drums", pads } }; // no slicer section: nothing there to replace the loop

    // Immediately (within the same millisecond as creation), at spread points while loading,
    // and after the load has ended.
    const int delaysMs[] = { 0, 0, 2, 5, 10, 20, 35, 50, 80, -1 };
    for (const int delay : delaysMs)
    {
        SCOPED_TRACE (delay);
        QoraPlugin p (content);
        if (delay > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delay));
        if (delay < 0)
            p.defaults.settle();
        test::restoreJson (p, project);
        EXPECT_TRUE (p.stateRestored.load());
        EXPECT_EQ (p.defaults.getStage(), Stage::withdrawn);
        EXPECT_EQ (filesOf (p.drumEngine.kit.getPad (5)), std::vector<juce::File> { userFile });
        expectNothingOfTheDefaults (p);

        // An editor opened now, and a second restore, find it the same.
        p.defaults.settle();
        test::restoreJson (p, project);
        expectNothingOfTheDefaults (p);
    }
}

TEST_F (FactoryDefaultsTest, ALaterRestoreKeepsWhatTheUserChanged)
{
    QoraPlugin p (content);
    p.defaults.settle();
    const auto userLoop = folder.file ("user loop.wav");
    ASSERT_TRUE (test::writeWav (userLoop, test::makeSine (2, 44100, 44100.0, 110.0, 0.5f), 44100.0, 16));
    const auto userPad = folder.file ("user pad.wav");
    ASSERT_TRUE (test::writeWav (userPad, test::makeSine (1, 4410, 44100.0, 330.0, 0.5f), 44100.0, 16));

    auto& kit = p.drumEngine.kit;
    ASSERT_TRUE (kit.loadSample (0, userPad));
    ASSERT_TRUE (importIntoSlicer (p.slicer, p.slicePlayer, userLoop));
    p.slicePlayer.sequencer.step (2, 0, 3).on.store (true); // the user's own step
    test::restoreJson (p, nlohmann::json::object());

    EXPECT_EQ (filesOf (kit.getPad (0)), std::vector<juce::File> { userPad });
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 0); // still the factory's: gone
    EXPECT_EQ (kit.getPad (3).getSampleCount(), 0);
    EXPECT_EQ (kit.getName(), "Untitled Kit");
    EXPECT_EQ (p.slicer.getFile(), userLoop);
    EXPECT_TRUE (p.slicePlayer.sequencer.step (2, 0, 3).on.load()); // the pattern is no longer only the demo's
    EXPECT_TRUE (p.slicePlayer.sequencer.step (0, 0, 0).on.load());
}

TEST_F (FactoryDefaultsTest, MissingFactoryFilesStartWithoutThemAndOneLogLine)
{
    const struct
    {
        const char* name;
        bool kit, loop;
    } cases[] = { { "nothing", false, false }, { "only the kit", true, false }, { "only the loop", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FactoryContent partial = content;
        if (! c.kit)
            partial.kitFile = folder.file ("absent/kit.json");
        if (! c.loop)
            partial.loopFile = folder.file ("absent/loop.wav");

        test::LogCapture log;
        QoraPlugin p (partial);
        p.defaults.settle();
        EXPECT_EQ (log.count (spdlog::level::warn, "FactoryDefaults:"), 1);
        EXPECT_EQ (log.count (spdlog::level::err, ""), 0);
        EXPECT_EQ (p.drumEngine.kit.getPad (0).getSampleCount() > 0, c.kit);
        EXPECT_EQ (p.slicer.getFile() != juce::File(), c.loop);
        EXPECT_EQ (stepsOn (p.slicePlayer.sequencer, 0) > 0, c.loop);
    }
}

TEST_F (FactoryDefaultsTest, AnInstanceWithoutDefaultsAndOneClosedWhileLoading)
{
    {
        QoraPlugin plain; // tools and most tests: empty, nothing started
        EXPECT_EQ (plain.defaults.getStage(), Stage::none);
        plain.defaults.settle();
        EXPECT_EQ (plain.drumEngine.kit.getPad (0).getSampleCount(), 0);
        EXPECT_EQ (plain.slicer.getFile(), juce::File());
    }
    // A host scanning plug-ins creates and destroys instances at once: the load is cancelled.
    for (int i = 0; i < 5; ++i)
    {
        auto p = std::make_unique<QoraPlugin> (content);
        std::this_thread::sleep_for (std::chrono::milliseconds (i * 3));
        p.reset();
    }
}
