/*
 * Exports the step sequencer's active bank as a Standard MIDI File. A snapshot first copies every
 * step's on flag and probability once, so the file is built from fixed values while the live steps
 * may still change. buildPatternSequence turns the steps that are on into note pairs at 24 ticks
 * per step. writePatternMidiFile then picks a free name from the label and writes the file through
 * writeFileSafely.
 */
#include "PatternMidiWriter.h"
#include "engine/shared/ProductPlaces.h"

#include "StepSequencer.h"
#include "engine/shared/FreeFileName.h"
#include "engine/shared/SafeFileWrite.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qora
{
PatternBankSnapshot snapshotActiveBank (const StepSequencer& sequencer)
{
    PatternBankSnapshot bank {};
    // The bank index is clamped, so a stray value reads the first or last bank rather than out of
    // range.
    const int active = std::clamp ((int) sequencer.activeBank.load(), 0, StepSequencer::numBanks - 1);
    for (int row = 0; row < 16; ++row)
        for (int k = 0; k < 16; ++k)
        {
            const auto& step = sequencer.step (active, row, k);
            bank[(size_t) row][(size_t) k] = { step.on.load (std::memory_order_relaxed),
                                               step.prob.load (std::memory_order_relaxed) };
        }
    return bank;
}

int patternStepVelocity (float prob) noexcept
{
    // NaN fails the comparison and gives 1, as does minus infinity; plus infinity gives 127.
    if (! std::isfinite (prob))
        return prob > 0.0f ? 127 : 1;
    // For example, prob 0.5 gives 50 and 1.0 gives 100, while 0 is clamped up to 1, so an on step
    // never becomes a zero-velocity note-on.
    const double v = std::round ((double) prob * 100.0);
    return (int) std::clamp (v, 1.0, 127.0);
}

juce::MidiMessageSequence buildPatternSequence (const PatternBankSnapshot& bank)
{
    // At 96 ticks per quarter note, 24 ticks make a sixteenth; the 22-tick note leaves a 2-tick
    // gap before the next step on the same row.
    constexpr int ticksPerStep = 24;
    constexpr int noteLength = 22;
    juce::MidiMessageSequence sequence;
    for (int row = 0; row < 16; ++row)
        for (int step = 0; step < 16; ++step)
        {
            const auto& s = bank[(size_t) row][(size_t) step];
            if (! s.on)
                continue;
            const int note = product::firstNote + row;
            const double tick = step * ticksPerStep;
            sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) patternStepVelocity (s.prob))
                                   .withTimeStamp (tick));
            sequence.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0).withTimeStamp (tick + noteLength));
        }
    sequence.updateMatchedPairs();
    return sequence;
}

juce::String patternBaseName (const juce::String& label)
{
    // No "~", separator, "..", leading dot or control character ever reaches the file name.
    const auto base = safePath::fileStem (label, {});
    if (base.isEmpty())
        return "pattern";
    return base.replaceCharacters (" ./\\", "____") + "_pattern";
}

juce::File patternMidiFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("QORA_MORVA_midi");
}

juce::File writePatternMidiFile (const PatternBankSnapshot& bank, const juce::String& label,
                                 const juce::File& folder)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (buildPatternSequence (bank));

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};
    // A default File from freeChildFile ends the export with no file written.
    const auto file = freeChildFile (folder, patternBaseName (label), ".mid", "");
    if (file == juce::File())
        return {};
    // The second argument to writeTo selects format 1 for the single track.
    if (! writeFileSafely (file, [&midi] (juce::FileOutputStream& out) { return midi.writeTo (out, 1); }))
        return {};
    return file;
}
} // namespace qora

namespace qora
{
juce::File writePatternMidiFile (const StepSequencer& sequencer, const juce::String& label, const juce::File& folder)
{
    return writePatternMidiFile (snapshotActiveBank (sequencer), label, folder);
}
} // namespace qora
