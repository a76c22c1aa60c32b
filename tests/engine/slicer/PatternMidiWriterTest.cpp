/*
 * Checks that a pattern bank exports to MIDI and reads back correctly. writePatternMidiFile turns
 * a bank of steps, each with an on flag and a probability, into a format-1 file with one track at
 * 96 ticks per quarter. It names the file from a label in a given folder and never overwrites an
 * earlier file. readBack loads the file with juce::MidiFile, checks its header, and reduces the
 * note events to Event records in file order. expectEvents then compares those records field by
 * field. The cases work out notes, ticks and velocities from the step positions.
 */
#include "engine/slicer/PatternMidiWriter.h"
#include "engine/slicer/StepSequencer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qora;

namespace
{
struct Event
{
    int tick;
    bool on;
    int note, velocity;
};

/** Reads a written file back with JUCE's reader: format, resolution and every event. */
std::vector<Event> readBack (const juce::File& file)
{
    juce::FileInputStream in (file);
    EXPECT_TRUE (in.openedOk());
    juce::MidiFile midi;
    int format = 0;
    EXPECT_TRUE (midi.readFrom (in, true, &format));
    EXPECT_EQ (format, 1);
    // At 96 ticks per quarter, a sixteenth step is 24 ticks.
    EXPECT_EQ (midi.getTimeFormat(), 96);
    EXPECT_EQ (midi.getNumTracks(), 1);
    std::vector<Event> events;
    const auto* track = midi.getTrack (0);
    for (int i = 0; track != nullptr && i < track->getNumEvents(); ++i)
    {
        const auto& m = track->getEventPointer (i)->message;
        // The end-of-track marker is the only non-note event allowed; any other fails the check
        // below.
        if (m.isEndOfTrackMetaEvent())
            continue;
        EXPECT_TRUE (m.isNoteOnOrOff()) << "unexpected event " << m.getDescription();
        EXPECT_EQ (m.getChannel(), 1);
        // Timestamps stay in ticks as read, since nothing converts them to seconds.
        events.push_back ({ (int) m.getTimeStamp(), m.isNoteOn(), m.getNoteNumber(), m.getVelocity() });
    }
    return events;
}

void expectEvents (const std::vector<Event>& actual, const std::vector<Event>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (actual[i].tick, expected[i].tick);
        EXPECT_EQ (actual[i].on, expected[i].on);
        EXPECT_EQ (actual[i].note, expected[i].note);
        EXPECT_EQ (actual[i].velocity, expected[i].velocity);
    }
}
} // namespace

TEST (PatternMidiWriter, StepsBecomeNotesEventByEvent)
{
    test::TempFolder temp;
    PatternBankSnapshot bank {};
    bank[0][0] = { true, 1.0f };
    bank[0][4] = { true, 1.0f };
    // Row 15, step 15 maps to note 36 + 15 = 51 at tick 15 × 24 = 360, with velocity 25.
    bank[15][15] = { true, 0.25f };
    // Row 3 gives note 39, sounding at tick 0 together with row 0.
    bank[3][0] = { true, 0.75f };
    bank[3][1] = { false, 0.5f }; // off: not exported
    const auto file = writePatternMidiFile (bank, "LOOP", temp.path());
    ASSERT_TRUE (file.existsAsFile());
    // Each note lasts 22 ticks. Events sort by tick, and at tick 0 both note-ons come before any
    // note-off.
    expectEvents (readBack (file), { { 0, true, 36, 100 }, { 0, true, 39, 75 }, { 22, false, 36, 0 },
                                     { 22, false, 39, 0 }, { 96, true, 36, 100 }, { 118, false, 36, 0 },
                                     { 360, true, 51, 25 }, { 382, false, 51, 0 } });
}

TEST (PatternMidiWriter, VelocitiesFollowProbability)
{
    struct Case
    {
        float prob;
        int velocity;
    };
    // Velocity is probability × 100, rounded and clamped to 1..127. For example, 55.5 rounds to
    // 56, 0.4 rounds to 0 and is raised to 1, and 130 is cut to 127.
    for (const auto& c : { Case { 1.0f, 100 }, Case { 0.75f, 75 }, Case { 0.5f, 50 }, Case { 0.25f, 25 },
                           Case { 0.0f, 1 }, Case { -2.0f, 1 }, Case { 1.3f, 127 }, Case { 0.004f, 1 },
                           Case { 0.555f, 56 } })
        EXPECT_EQ (patternStepVelocity (c.prob), c.velocity) << c.prob;
}

TEST (PatternMidiWriter, NamesComeFromTheLabelAndAreNeverReused)
{
    test::TempFolder temp;
    PatternBankSnapshot bank {};
    struct Case
    {
        const char* label;
        const char* first;
        const char* second;
    };
    // Spaces, dots and slashes become underscores, outer blanks are trimmed, parentheses stay, and
    // a blank label leaves just "pattern.mid".
    for (const auto& c : { Case { "MY LOOP.V2", "MY_LOOP_V2_pattern.mid", "MY_LOOP_V2_pattern(2).mid" },
                           Case { "  ", "pattern.mid", "pattern(2).mid" },
                           Case { " A/B (1) ", "A_B_(1)_pattern.mid", "A_B_(1)_pattern(2).mid" } })
    {
        SCOPED_TRACE (c.label);
        const auto first = writePatternMidiFile (bank, c.label, temp.path());
        const auto second = writePatternMidiFile (bank, c.label, temp.path());
        EXPECT_EQ (first.getFileName(), c.first);
        EXPECT_EQ (second.getFileName(), c.second);
        EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());
        EXPECT_TRUE (readBack (second).empty()); // an empty bank still gives a valid file
    }
    // The counter continues past the existing names, so a third file gets "(3)".
    const auto third = writePatternMidiFile (bank, "MY LOOP.V2", temp.path());
    EXPECT_EQ (third.getFileName(), "MY_LOOP_V2_pattern(3).mid");
    EXPECT_EQ (patternMidiFolder().getFileName(), "QORA_MORVA_midi");
}

TEST (PatternMidiWriter, UnwritableFolderGivesNoFile)
{
    test::TempFolder temp;
    const auto blocker = temp.file ("not-a-folder");
    blocker.replaceWithText ("x");
    // A plain file sits where the parent folder would be, so nothing can be written and a default
    // juce::File comes back.
    EXPECT_EQ (writePatternMidiFile (PatternBankSnapshot {}, "LOOP", blocker.getChildFile ("midi")), juce::File());
}

TEST (PatternMidiWriter, ExportsOnlyTheSequencersActiveBank)
{
    test::TempFolder temp;
    StepSequencer sequencer;
    sequencer.step (0, 1, 1).on = true; // bank A: not exported
    sequencer.step (2, 2, 3).on = true; // bank C
    sequencer.step (2, 2, 3).prob = 0.5f;
    // In step (bank, row, step), bank 2, row 2, step 3 gives note 38 at tick 72, with velocity 50
    // from probability 0.5.
    sequencer.step (2, 2, 3).cond = 3; // conditions are not exported
    sequencer.activeBank = 2;
    const auto file = writePatternMidiFile (sequencer, "LOOP", temp.path());
    EXPECT_EQ (file.getFileName(), "LOOP_pattern.mid");
    expectEvents (readBack (file), { { 72, true, 38, 50 }, { 94, false, 38, 0 } });
}
