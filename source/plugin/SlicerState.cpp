#include "SlicerState.h"

#include "JsonFields.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"

#include <algorithm>

namespace qora
{
namespace
{
nlohmann::json stepToJson (const PatternStep& s)
{
    return { { "on", s.on.load (std::memory_order_relaxed) },
             { "prob", json::widen (s.prob.load (std::memory_order_relaxed)) },
             { "cond", (unsigned) s.cond.load (std::memory_order_relaxed) } };
}

nlohmann::json bankToJson (const StepSequencer& seq, int bank)
{
    auto rows = nlohmann::json::array();
    for (int r = 0; r < StepSequencer::numRows; ++r)
    {
        auto steps = nlohmann::json::array();
        for (int k = 0; k < StepSequencer::numSteps; ++k)
            steps.push_back (stepToJson (seq.step (bank, r, k)));
        rows.push_back (std::move (steps));
    }
    return rows;
}

nlohmann::json sliceToJson (const Slice& s)
{
    const auto& p = s.params;
    return { { "volume", json::widen (p.volume) },       { "pan", json::widen (p.pan) },
             { "tune", json::widen (p.tune) },           { "start_trim", json::widen (p.startTrim) },
             { "end_trim", json::widen (p.endTrim) },    { "reverse", p.reverse },
             { "fade_in", json::widen (p.fadeIn) },      { "fade_out", json::widen (p.fadeOut) },
             { "gate", p.gate },                         { "decay", json::widen (p.decay) },
             { "tag", (unsigned) s.tag } };
}

SliceParams sliceParamsFromJson (const nlohmann::json& j)
{
    json::requireObject (j, "a slice");
    SliceParams p;
    p.volume = json::read<float> (j, "volume", 1.0f);
    p.pan = json::read<float> (j, "pan", 0.0f);
    p.tune = json::read<float> (j, "tune", 0.0f);
    p.startTrim = json::read<float> (j, "start_trim", 0.0f);
    p.endTrim = json::read<float> (j, "end_trim", 1.0f);
    p.reverse = json::read<bool> (j, "reverse", false);
    p.fadeIn = json::read<float> (j, "fade_in", 0.0f);
    p.fadeOut = json::read<float> (j, "fade_out", 0.0f);
    p.gate = json::read<bool> (j, "gate", false);
    p.decay = json::read<float> (j, "decay", 0.0f);
    return p;
}

/** Reads up to 16 rows of up to 16 steps into `bank`; absent rows and steps keep their values. */
void readBank (StepSequencer& seq, int bank, const nlohmann::json& rows)
{
    json::requireArray (rows, "a bank");
    for (size_t r = 0; r < std::min<size_t> (rows.size(), StepSequencer::numRows); ++r)
    {
        const auto& steps = rows[r];
        json::requireArray (steps, "a pattern row");
        for (size_t k = 0; k < std::min<size_t> (steps.size(), StepSequencer::numSteps); ++k)
        {
            const auto& j = steps[k];
            json::requireObject (j, "a step");
            auto& step = seq.step (bank, (int) r, (int) k);
            step.on.store (json::read<bool> (j, "on", false));
            step.prob.store (json::read<float> (j, "prob", 1.0f));
            step.cond.store (json::read<uint8_t> (j, "cond", 0));
        }
    }
}
} // namespace

nlohmann::json saveSlicer (AudioSlicer& slicer, SlicePlayer& player)
{
    auto& seq = player.sequencer;
    nlohmann::json j = nlohmann::json::object();
    j["file"] = slicer.getFile() == juce::File() ? std::string() : slicer.getFile().getFullPathName().toStdString();
    j["bpm_sync"] = slicer.getBpmSync();
    j["original_bpm"] = slicer.getOriginalBpm();
    j["no_overlap"] = player.noOverlap.load();
    j["markers"] = slicer.getMarkers();

    auto params = nlohmann::json::array();
    for (const auto& s : slicer.getSlices())
        params.push_back (sliceToJson (s));
    j["slice_params"] = std::move (params);

    auto banks = nlohmann::json::array();
    for (int b = 0; b < StepSequencer::numBanks; ++b)
        banks.push_back (bankToJson (seq, b));
    j["banks"] = std::move (banks);
    const int active = std::clamp (seq.activeBank.load(), 0, StepSequencer::numBanks - 1);
    j["active_bank"] = seq.activeBank.load();
    j["patterns"] = bankToJson (seq, active);
    j["groove_on"] = seq.grooveOn.load();

    auto offsets = nlohmann::json::array();
    for (const auto& g : seq.grooveOffsets)
        offsets.push_back (json::widen (g.load()));
    j["groove_offsets"] = std::move (offsets);
    return j;
}

void restoreSlicer (AudioSlicer& slicer, SlicePlayer& player, const nlohmann::json& root)
{
    if (! root.is_object() || ! root.contains ("slicer"))
        return;
    const auto& j = root["slicer"];
    json::requireObject (j, "slicer");

    const auto path = json::read<std::string> (j, "file", "");
    if (path.empty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (! file.existsAsFile() || ! slicer.loadFile (file))
        return;

    slicer.clearSlices();
    if (j.contains ("markers"))
    {
        const auto& markers = j["markers"];
        json::requireArray (markers, "markers");
        for (const auto& m : markers)
            slicer.addMarker (m.get<int32_t>());
    }

    const bool sync = json::read<bool> (j, "bpm_sync", false);
    slicer.setBpmSync (sync);
    player.bpmSync.store (sync);
    player.noOverlap.store (json::read<bool> (j, "no_overlap", false));
    slicer.setOriginalBpm (json::read<double> (j, "original_bpm", 120.0));

    if (j.contains ("slice_params"))
    {
        const auto& params = j["slice_params"];
        json::requireArray (params, "slice_params");
        for (size_t i = 0; i < params.size(); ++i)
        {
            slicer.setSliceParams ((int) i, sliceParamsFromJson (params[i]));
            if (params[i].contains ("tag"))
                slicer.setSliceTag ((int) i, params[i]["tag"].get<SliceTag>());
        }
    }

    slicer.publishToEngine (player);

    auto& seq = player.sequencer;
    if (j.contains ("banks"))
    {
        const auto& banks = j["banks"];
        json::requireArray (banks, "banks");
        for (size_t b = 0; b < std::min<size_t> (banks.size(), StepSequencer::numBanks); ++b)
            readBank (seq, (int) b, banks[b]);
        seq.activeBank.store (std::clamp (json::read<int> (j, "active_bank", 0), 0, StepSequencer::numBanks - 1));
    }
    else if (j.contains ("patterns"))
    {
        readBank (seq, 0, j["patterns"]);
        seq.activeBank.store (0);
    }

    if (j.contains ("groove_offsets"))
    {
        const auto& offsets = j["groove_offsets"];
        json::requireArray (offsets, "groove_offsets");
        for (size_t k = 0; k < seq.grooveOffsets.size(); ++k)
            seq.grooveOffsets[k].store (k < offsets.size() ? offsets[k].get<float>() : 0.0f);
    }
    seq.grooveOn.store (json::read<bool> (j, "groove_on", false));
}
} // namespace qora
