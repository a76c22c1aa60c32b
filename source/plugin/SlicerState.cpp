/*
 * Converts the slicer's state to and from the "slicer" JSON section. saveSlicer reads the live
 * slicer, player and sequencer into JSON. parseSlicer checks a document into a SlicerSection
 * without touching the engine, and applySlicer and applySlicerSettings install it. Plain values go
 * through the slicerFields list with fields::write and fields::read, while markers, slice
 * parameters, banks and groove offsets are handled by hand around them. A MissingLoop carries a
 * loop that could not be loaded from applySlicer back into saveSlicer, so its path, markers and
 * slices survive the next save. Absent banks, rows, steps, active bank or groove offsets leave the
 * sequencer's values as they are.
 */
#include "SlicerState.h"

#include "JsonFields.h"
#include "StateLimits.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceFields.h"
#include "engine/slicer/SlicePlayer.h"

#include <algorithm>

namespace qora
{
// Starts every slicerFields member at its field default before any document is read into it.
SlicerSection::SlicerSection() { fields::applyDefaults (*this, slicerFields::list); }

namespace
{
// Writes one bank as an array of numRows rows, each an array of numSteps step objects holding the
// stepFields values. Every step is written, so the saved shape is always complete.
nlohmann::json bankToJson (const StepSequencer& seq, int bank)
{
    auto rows = nlohmann::json::array();
    for (int r = 0; r < StepSequencer::numRows; ++r)
    {
        auto steps = nlohmann::json::array();
        for (int k = 0; k < StepSequencer::numSteps; ++k)
        {
            auto step = nlohmann::json::object();
            fields::write (step, seq.step (bank, r, k), stepFields::list, fields::Form::project);
            steps.push_back (std::move (step));
        }
        rows.push_back (std::move (steps));
    }
    return rows;
}

/** A "slice_params" element: the slice's parameters and, when known, its tag. */
nlohmann::json sliceToJson (const SliceParams& params, std::optional<SliceTag> tag)
{
    auto j = nlohmann::json::object();
    fields::write (j, params, sliceFields::list, fields::Form::project);
    // The key is left out when the tag is unknown; parseSlicer then leaves that entry's tag unset.
    if (tag.has_value())
        j["tag"] = (unsigned) *tag;
    return j;
}

// Throws when the element is not an object, before any field is read.
SliceParams sliceParamsFromJson (const nlohmann::json& j)
{
    json::requireObject (j, "a slice");
    SliceParams params;
    fields::read (j, params, sliceFields::list, fields::Form::project);
    return params;
}

/** Reads up to 16 rows of up to 16 steps; absent rows and steps stay empty (they keep their values). */
SlicerSection::Bank parseBank (const nlohmann::json& rows)
{
    // Rows past the document's count stay nullopt, and within a row only the steps present get a
    // value, so applyBank skips all the rest.
    SlicerSection::Bank bank;
    const auto rowCount = json::capped (rows, state::limits::rows, "a bank");
    for (size_t r = 0; r < rowCount; ++r)
    {
        const auto& steps = rows[r];
        SlicerSection::Row row;
        // Each row's step count is capped on its own, in the same way the rows are capped.
        const auto stepCount = json::capped (steps, state::limits::steps, "a pattern row");
        for (size_t k = 0; k < stepCount; ++k)
        {
            const auto& j = steps[k];
            json::requireObject (j, "a step");
            // The Values are built from stepFields::list before reading, so read and the later
            // applyTo work over the same field list.
            row[k].emplace (stepFields::list);
            row[k]->read (j, stepFields::list, fields::Form::project);
        }
        bank[r] = row;
    }
    return bank;
}

// Copies only the steps that were present in the document onto the sequencer's bank. A missing row
// or step leaves the sequencer's step untouched, so a partial document changes only what it names.
void applyBank (StepSequencer& seq, int bank, const SlicerSection::Bank& rows)
{
    for (size_t r = 0; r < rows.size(); ++r)
    {
        if (! rows[r].has_value())
            continue;
        for (size_t k = 0; k < rows[r]->size(); ++k)
        {
            if (const auto& in = (*rows[r])[k]; in.has_value())
                in->applyTo (seq.step (bank, (int) r, (int) k), stepFields::list);
        }
    }
}
} // namespace

nlohmann::json saveSlicer (AudioSlicer& slicer, SlicePlayer& player, const MissingLoop* missing)
{
    auto& seq = player.sequencer;
    // The plain values are collected into a SlicerSection so they are written through the same
    // slicerFields list that parseSlicer reads.
    SlicerSection now;
    now.bpmSync = slicer.getBpmSync();
    now.originalBpm = slicer.getOriginalBpm();
    now.noOverlap = player.noOverlap.load();
    now.output = player.output.load();
    now.grooveOn = seq.grooveOn.load();

    nlohmann::json j = nlohmann::json::object();
    auto params = nlohmann::json::array();
    // The missing loop is used only while no file is loaded; once another loop is loaded, the
    // slicer's own markers and slices are written instead.
    if (missing != nullptr && slicer.getFile() == juce::File())
    {
        // The loop the project names could not be found: write it back as it was read.
        now.file = missing->file;
        j["markers"] = missing->markers;
        for (const auto& s : missing->slices)
            params.push_back (sliceToJson (s.params, s.tag));
    }
    else
    {
        // No loaded file is saved as an empty path, which applySlicer reads back as a project
        // without a loop.
        now.file = slicer.getFile() == juce::File() ? std::string() : slicer.getFile().getFullPathName().toStdString();
        j["markers"] = slicer.getMarkers();
        int index = 0;
        for (const auto& s : slicer.getSlices())
            params.push_back (sliceToJson (player.withLiveValues (index++, s.params), s.tag)); // a host may have automated them
    }
    fields::write (j, now, slicerFields::list, fields::Form::project);
    j["slice_params"] = std::move (params);

    // All numBanks banks go under "banks". "patterns" repeats the active bank alone, which is the
    // form parseSlicer falls back to when "banks" is absent.
    auto banks = nlohmann::json::array();
    for (int b = 0; b < StepSequencer::numBanks; ++b)
        banks.push_back (bankToJson (seq, b));
    j["banks"] = std::move (banks);
    // The clamp keeps bankToJson within 0..numBanks-1 whatever activeBank holds; for example, with
    // 4 banks a stored 7 writes bank 3 as "patterns".
    const int active = std::clamp (seq.activeBank.load(), 0, StepSequencer::numBanks - 1);
    j["active_bank"] = seq.activeBank.load();
    j["patterns"] = bankToJson (seq, active);

    auto offsets = nlohmann::json::array();
    for (const auto& g : seq.grooveOffsets)
        offsets.push_back (json::widen (g.load()));
    j["groove_offsets"] = std::move (offsets);
    return j;
}

// Returns nullopt only when root is not an object or has no "slicer" key. A "slicer" value that is
// not an object throws instead.
std::optional<SlicerSection> parseSlicer (const nlohmann::json& root)
{
    if (! root.is_object() || ! root.contains ("slicer"))
        return std::nullopt;
    const auto& j = root["slicer"];
    json::requireObject (j, "slicer");

    SlicerSection out;
    fields::read (j, out, slicerFields::list, fields::Form::project);
    if (j.contains ("markers"))
    {
        const auto& markers = j["markers"];
        // Markers past state::limits::markers are dropped; get<int32_t> throws on an element that
        // is not a number.
        const auto count = json::capped (markers, state::limits::markers, "markers");
        for (size_t i = 0; i < count; ++i)
            out.markers.push_back (markers[i].get<int32_t>());
    }
    if (j.contains ("slice_params"))
    {
        const auto& params = j["slice_params"];
        const auto count = json::capped (params, state::limits::slices, "slice_params");
        for (size_t i = 0; i < count; ++i)
        {
            const auto& e = params[i];
            // The tag starts unset, so a slice without one keeps the slicer's current tag when
            // applied.
            SlicerSection::SliceEntry entry { sliceParamsFromJson (e), std::nullopt };
            if (e.contains ("tag"))
            {
                // Through double and into the classes that exist (0..11): a wild number would
                // make the narrowing conversion undefined.
                const double tag = json::number (e["tag"]);
                // Anything outside 1..11, NaN included, becomes 0. For example, 4.7 truncates to
                // tag 4, and 12 gives 0.
                entry.tag = (SliceTag) (tag >= 1.0 && tag <= 11.0 ? tag : 0.0);
            }
            out.slices.push_back (entry);
        }
    }

    // A present "banks" wins over "patterns". The active bank is read only alongside "banks"; with
    // neither key it stays unset, so the sequencer keeps its current bank.
    if (j.contains ("banks"))
    {
        const auto& banks = j["banks"];
        const auto count = json::capped (banks, state::limits::banks, "banks");
        for (size_t b = 0; b < count; ++b)
            out.banks[b] = parseBank (banks[b]);
        out.activeBank = json::readValue (j, "active_bank", values::slicer::activeBank, 0);
    }
    else if (j.contains ("patterns"))
    {
        // The single-bank form fills bank 0 and selects it; banks 1..3 stay unset and keep their
        // current steps.
        out.banks[0] = parseBank (j["patterns"]);
        out.activeBank = 0;
    }

    if (j.contains ("groove_offsets"))
    {
        const auto& offsets = j["groove_offsets"];
        const auto count = json::capped (offsets, state::limits::grooveOffsets, "groove_offsets");
        // Slots past the document's count become 0, so a short list still replaces every offset.
        // For example, 3 values set steps 0..2 and zero the rest; each given value is first
        // clamped to the groove offset spec.
        std::array<float, state::limits::grooveOffsets> given {};
        for (size_t k = 0; k < given.size(); ++k)
            given[k] = k < count ? (float) values::clamp (values::slicer::grooveOffsets, json::number (offsets[k])) : 0.0f;
        out.grooveOffsets = given;
    }
    return out;
}

std::optional<MissingLoop> applySlicer (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section)
{
    std::optional<MissingLoop> missing;
    // Only an absolute path is tried. A relative or empty one becomes the default File and takes
    // the else branch.
    const juce::File file (juce::File::isAbsolutePath (section.file) ? juce::File (section.file) : juce::File());
    if (file != juce::File() && file.existsAsFile() && slicer.loadFile (file))
    {
        // Slices of a previous loop are cleared before the saved markers are added to the newly
        // loaded file.
        slicer.clearSlices();
        for (const auto m : section.markers)
            slicer.addMarker (m);
    }
    else
    {
        // An empty "file" is a project without a loop; any other path is remembered.
        slicer.clearSample();
        // The missing loop keeps the document's markers and slices untouched, for saveSlicer to
        // write back.
        if (! section.file.empty())
            missing = MissingLoop { section.file, section.markers, section.slices };
    }

    // Slice settings are applied only when no named loop is missing; a missing loop's slices
    // travel in the returned MissingLoop instead.
    applySlicerSettings (slicer, player, section, ! missing.has_value());
    return missing;
}

void applySlicerSettings (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section, bool withSlices)
{
    // BPM sync is set on both the slicer and the player, each holding its own copy.
    slicer.setBpmSync (section.bpmSync);
    player.bpmSync.store (section.bpmSync);
    player.noOverlap.store (section.noOverlap);
    player.output.store (section.output);
    slicer.setOriginalBpm (section.originalBpm);

    if (withSlices)
    {
        // Slice params and tags are set by index before publishToEngine, so the publish carries
        // them to the player. The banks, active bank and groove are then set on the sequencer.
        for (size_t i = 0; i < section.slices.size(); ++i)
        {
            slicer.setSliceParams ((int) i, section.slices[i].params);
            if (section.slices[i].tag.has_value())
                slicer.setSliceTag ((int) i, *section.slices[i].tag);
        }
    }
    slicer.publishToEngine (player);

    auto& seq = player.sequencer;
    for (size_t b = 0; b < section.banks.size(); ++b)
        if (section.banks[b].has_value())
            applyBank (seq, (int) b, *section.banks[b]);
    if (section.activeBank.has_value())
        seq.activeBank.store (*section.activeBank);

    if (section.grooveOffsets.has_value())
        for (size_t k = 0; k < seq.grooveOffsets.size(); ++k)
            seq.grooveOffsets[k].store ((*section.grooveOffsets)[k]);
    seq.grooveOn.store (section.grooveOn);
}
void applySlicerChange (AudioSlicer& slicer, SlicePlayer& player, const SlicerSection& section, const SlicerSection& was)
{
    // Markers are rebuilt only when they changed and a sample buffer exists; without a sample
    // there is nothing to slice.
    if (section.markers != was.markers && slicer.getSharedSampleBuffer() != nullptr)
    {
        slicer.clearSlices();
        for (const auto m : section.markers)
            slicer.addMarker (m);
    }
    // Slice settings are applied only while a file is loaded.
    applySlicerSettings (slicer, player, section, slicer.getFile() != juce::File());
}
} // namespace qora
