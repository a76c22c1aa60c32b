#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

namespace qora
{
class StepSequencer;

/** One step as it is exported: switched on, and its probability (the velocity). */
struct PatternStepSnapshot
{
    bool on = false;
    float prob = 1.0f;
};

/** A bank as it is exported: 16 slice rows × 16 steps, read once from the live sequencer. */
using PatternBankSnapshot = std::array<std::array<PatternStepSnapshot, 16>, 16>;

/**
    The sequencer's active bank, each step field read atomically (an edit running meanwhile gives
    the old or the new value of a step). Message thread; the audio thread may be playing.
*/
PatternBankSnapshot snapshotActiveBank (const StepSequencer& sequencer);

/** MIDI velocity of a step: round(prob × 100), clamped to 1..127. */
int patternStepVelocity (float prob) noexcept;

/**
    The note events of a bank, time-stamped in ticks of 96 per quarter note: for row i and every
    step k that is on, note 36 + i on channel 1 at k × 24 and its note-off (velocity 0) at
    k × 24 + 22. Events at equal ticks keep the order of rows.
*/
juce::MidiMessageSequence buildPatternSequence (const PatternBankSnapshot& bank);

/**
    The file name base for a sample label: trimmed, spaces and dots (and path separators)
    replaced by "_", followed by "_pattern"; "pattern" when the label is empty.
*/
juce::String patternBaseName (const juce::String& label);

/** The temporary folder that receives pattern files ("QORA_MORVA_midi"). */
juce::File patternMidiFolder();

/**
    Writes the bank as a Standard MIDI File (format 1, one track, 96 ticks per quarter note,
    note events and the end-of-track marker only) into `folder` (created when missing), named
    base + ".mid", or base + "(2).mid", "(3)", ... when taken: existing files are never
    overwritten. Returns the file, or a default File when the folder or the file cannot be
    written. Message thread (or any non-audio thread).
*/
juce::File writePatternMidiFile (const PatternBankSnapshot& bank, const juce::String& label,
                                 const juce::File& folder = patternMidiFolder());

/** The MIDI OUT chip's file provider: the active bank of `sequencer`, written as above. */
juce::File writePatternMidiFile (const StepSequencer& sequencer, const juce::String& label,
                                 const juce::File& folder = patternMidiFolder());
} // namespace qora
