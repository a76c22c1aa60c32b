#pragma once

#include "engine/shared/Fields.h"
#include "engine/slicer/SlicePattern.h"
#include "engine/slicer/SliceTypes.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qora
{
class AudioSlicer;
class SlicePlayer;

/**
    The "slicer" section of the project state: the loaded file, markers, per-slice parameters
    and tags, the BPM SYNC / NO OVERLAP switches, every sequencer bank and the groove.

    Restoring happens in two steps: `parseSlicer` reads and checks the whole section into a
    `SlicerSection` without touching anything (it throws on the first malformed value), then
    `applySlicer` installs it and cannot fail on the document.

    Threads: the thread that saves or restores the state (not the audio thread); applying loads
    the sample synchronously and publishes it to the player.
*/
struct SlicerSection
{
    /** Every value at its default (slicerFields). */
    SlicerSection();

    /** A step as read: its values by field (stepFields), applied to a sequencer step later. */
    using Step = fields::Values<PatternStep, 3>;
    using Row = std::array<std::optional<Step>, 16>;
    using Bank = std::array<std::optional<Row>, 16>;

    struct SliceEntry
    {
        SliceParams params;
        std::optional<SliceTag> tag;
    };

    std::string file;
    bool bpmSync {}, noOverlap {};
    int output {};
    double originalBpm {};
    std::vector<int32_t> markers;
    std::vector<SliceEntry> slices;
    /** Banks 0..3 as read ("patterns" alone becomes bank 0); absent rows and steps stay as they are. */
    std::array<std::optional<Bank>, 4> banks;
    std::optional<int> activeBank;
    std::optional<std::array<float, 16>> grooveOffsets;
    bool grooveOn {};
};

/** The slicer section's own values (lists, banks and the groove are written by hand around them). */
namespace slicerFields
{
    using namespace fields::declaring;
    using F = fields::Field<SlicerSection>;

    inline constexpr F file = field<&SlicerSection::file> ({ Group::slicer, "file", "", 0, 0, 0, "", K::text });
    inline constexpr F bpmSync = field<&SlicerSection::bpmSync> ({ Group::slicer, "bpm_sync", "", 0, 1, 0, "", K::flag });
    inline constexpr F noOverlap = field<&SlicerSection::noOverlap> ({ Group::slicer, "no_overlap", "", 0, 1, 0, "", K::flag });
    inline constexpr F output = field<&SlicerSection::output> (values::slicer::output);
    inline constexpr F originalBpm = field<&SlicerSection::originalBpm> (values::project::originalBpm);
    inline constexpr F grooveOn = field<&SlicerSection::grooveOn> ({ Group::sequencer, "groove_on", "", 0, 1, 0, "", K::flag });

    inline constexpr std::array list { file, bpmSync, noOverlap, output, originalBpm, grooveOn };
} // namespace slicerFields

/**
    A loop that a restored document names but that could not be loaded: its path, markers and
    slice settings are kept so that the next save writes them again.
*/
struct MissingLoop
{
    std::string file;
    std::vector<int32_t> markers;
    std::vector<SlicerSection::SliceEntry> slices;
};

/** The section as saved; `missing` (when set and no other loop is loaded) supplies the loop fields. */
nlohmann::json saveSlicer (AudioSlicer& slicer, SlicePlayer& player, const MissingLoop* missing);

/** Reads root["slicer"] into a section; nullopt when absent. Throws a JSON exception on a malformed value. */
std::optional<SlicerSection> parseSlicer (const nlohmann::json& root);

/**
    Installs a parsed section. When its file loads, the markers and slice settings go to the
    slicer; when it does not, the slicer is emptied and the loop is returned as missing so that
    it is written again. Switches, banks and groove are applied either way.
*/
std::optional<MissingLoop> applySlicer (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section);

/**
    What `applySlicer` installs besides the loop itself: the switches, the loop tempo, the slices'
    settings and tags (when `withSlices`), then a publish, the banks and the groove. The edit
    history applies it to the loop in place after setting its markers.
*/
void applySlicerSettings (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section, bool withSlices);

/**
    The edit history's way back to `section` from `was` on the loop in place: its markers when
    they differ, then applySlicerSettings.
*/
void applySlicerChange (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section, const SlicerSection& was);
} // namespace qora
