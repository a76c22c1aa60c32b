#pragma once

#include "DrumEnums.h"
#include "DrumKit.h"
#include "DrumPad.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

namespace qora::kitImport
{
/** Limits that keep a hostile file from costing more than a real kit would. */
constexpr size_t maxSourceBytes = 4u << 20;
constexpr size_t maxInstruments = 1024;
constexpr size_t maxSamplesPerInstrument = 256;
/** Longest kit, instrument or region name taken over (bytes; longer ones are cut). */
constexpr size_t maxNameBytes = 256;

/** `text` cut to at most `maxBytes` bytes without splitting a UTF-8 sequence. */
std::string shortened (const std::string& text, size_t maxBytes = maxNameBytes);

/**
    The lines saying what an import left out: each line once, in the order they came, at most
    `maxLines` of them; the rest are only counted, and `lines` ends with one line saying how many.
*/
class LeftOut
{
public:
    static constexpr size_t maxLines = 1000;

    void add (std::string line);
    std::vector<std::string> lines() const;

private:
    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
    size_t notListed = 0;
};

/** One sample of an imported instrument: the original file and the velocities it answers to. */
struct ImportedSample
{
    juce::File file;
    VelocityRange layer;
    int order = 0; // round-robin position within its layer (SFZ seq_position), 0 when none
};

/** One instrument (Hydrogen) or one key (SFZ) of a kit in another format, ready to become a pad. */
struct ImportedInstrument
{
    std::string name;
    int midiNote = -1; // -1: the source gives none
    float volume = 1.0f;
    float pan = 0.0f;
    float tune = 0.0f; // semitones
    int chokeGroup = 0;
    RoundRobinMode rrMode = RoundRobinMode::sequential;
    std::vector<ImportedSample> samples;
    /** Samples the instrument named that were missing or refused (already reported by name). */
    int samplesLeftOut = 0;
};

/** What a parser made of a kit file: its instruments and every thing it could not take over. */
struct ImportedKit
{
    std::string name;
    std::string author;
    std::vector<ImportedInstrument> instruments;
    /** The file the kit came from (written into the kit's "description"). */
    juce::File source;
    /** Everything left out, one line each ("Cowbell: sample not found 'misc_Cowbell.flac'"). */
    LeftOut unmapped;
    /** Empty when the file could be read at all; else why not (nothing else is then filled). */
    std::string error;
};

/** The result of importing into a kit folder. */
struct ImportResult
{
    bool ok = false;
    juce::File kitFile;   // the written kit.json
    int pads = 0;         // pads that received samples
    int layers = 0;       // velocity layers over all pads (distinct ranges per pad)
    std::vector<std::string> unmapped;
    std::string error;    // why nothing was written
};

/**
    Instruments onto the 16 pads: an instrument whose MIDI note is one of the pads' default notes
    takes that pad first; the rest fill the free pads in order. Returns, per pad, the instrument
    index (-1 for none) and in `notes` the note each used pad answers to: the instrument's own
    note when it is valid and no other pad has it, else the pad's default note. Instruments that
    find no pad, or name no sample at all, are added to `unmapped` (one whose samples were all
    left out was reported with them).
*/
std::array<int, DrumKit::numPads> mapToPads (const std::vector<ImportedInstrument>& instruments,
                                             std::array<int, DrumKit::numPads>& notes, std::vector<std::string>& unmapped);

/**
    Writes `kit` as a kit.json in `folder` (created when missing) whose samples point at the
    original files, at most 8 per pad (further samples are reported). A kit that fills no pad is
    refused. Never throws; on failure `error` says why and nothing is written.
*/
ImportResult writeKit (const ImportedKit& kit, const juce::File& folder);

/**
    The text of a kit file: UTF-8 when the bytes are well-formed UTF-8 (no overlong forms or
    surrogates), else each byte as a Latin-1 character (older files). Invalid UTF-8 never reaches the text functions, whose readers would
    step past the end of a broken sequence. Linear in `size`.
*/
juce::String textFromBytes (const char* data, size_t size);

/** True for the files an import takes: a Hydrogen kit file (".xml", usually "drumkit.xml") or an ".sfz" file. */
bool isImportable (const juce::File& file);

/** Parses `source` (by its kind) and writes the kit into `folder`; `error` says why not. */
ImportResult importKit (const juce::File& source, const juce::File& folder);

/**
    Imports `source` into the user's kit library ("QORA/Kits" in the documents folder), into a
    folder named after the kit: the one an earlier import of the same file wrote, else the first
    free one of "<name>", "<name> (2)", ... (a kit of the user's own is never replaced).
*/
ImportResult importIntoLibrary (const juce::File& source);
} // namespace qora::kitImport
