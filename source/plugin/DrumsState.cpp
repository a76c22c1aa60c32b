#include "DrumsState.h"

#include "JsonFields.h"
#include "engine/drums/DrumEngine.h"

namespace qora::state
{
using Json = nlohmann::json;
namespace jf = qora::json;

Json saveDrums (DrumEngine& engine)
{
    Json drums = Json::array();
    for (int i = 0; i < DrumEngine::numPads; ++i)
    {
        const auto& pad = engine.kit.getPad (i);
        const auto p = pad.getParams();
        Json files = Json::array();
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            files.push_back (pad.getSampleFile (slot).getFullPathName().toStdString());

        Json o = Json::object();
        o["midi_note"] = p.midiNote;
        o["volume"] = jf::widen (p.volume);
        o["pan"] = jf::widen (p.pan);
        o["tune"] = jf::widen (p.tune);
        o["decay"] = jf::widen (p.decay);
        o["start_trim"] = jf::widen (p.startTrim);
        o["end_trim"] = jf::widen (p.endTrim);
        o["muted"] = p.muted;
        o["soloed"] = p.soloed;
        o["choke_group"] = p.chokeGroup;
        o["polyphony"] = p.polyphony;
        o["send_a"] = jf::widen (p.sendA);
        o["send_b"] = jf::widen (p.sendB);
        o["comp_on"] = p.compressor.enabled;
        o["eq_on"] = p.eq.enabled;
        o["sat_on"] = p.saturation.enabled;
        o["sat_drive"] = jf::widen (p.saturation.drive);
        o["files"] = std::move (files);
        drums.push_back (std::move (o));
    }
    return drums;
}

namespace
{
    juce::File existingFile (const Json& entry)
    {
        const auto path = juce::String::fromUTF8 (entry.get<std::string>().c_str()); // throws unless a string
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return {};
        const juce::File file (path);
        return file.existsAsFile() ? file : juce::File();
    }

    void restorePadFiles (DrumEngine& engine, int index, const Json& files)
    {
        if (files.is_null())
            return;
        jf::requireArray (files, "files");
        if (files.empty())
            return;

        auto& kit = engine.kit;
        if (const auto first = existingFile (files[0]); first != juce::File())
            kit.loadSample (index, first);
        for (size_t k = 1; k < files.size(); ++k)
        {
            const auto file = existingFile (files[k]);
            if (file == juce::File())
                continue;
            if (kit.getPad (index).getSampleCount() >= DrumPad::maxVariations)
                break;
            kit.addVariation (index, file);
        }
    }
} // namespace

void restoreDrums (DrumEngine& engine, const Json& root)
{
    if (! root.is_object() || ! root.contains ("drums"))
        return;
    const auto& drums = root["drums"];
    jf::requireArray (drums, "drums");

    for (size_t i = 0; i < drums.size() && i < (size_t) DrumEngine::numPads; ++i)
    {
        const auto& e = drums[i];
        jf::requireObject (e, "a pad element");
        const int index = (int) i;
        auto& pad = engine.kit.getPad (index);
        auto p = pad.getParams();
        p.midiNote = jf::read<int> (e, "midi_note", 36 + index);
        p.volume = jf::read<float> (e, "volume", 1.0f);
        p.pan = jf::read<float> (e, "pan", 0.0f);
        p.tune = jf::read<float> (e, "tune", 0.0f);
        p.decay = jf::read<float> (e, "decay", 0.0f);
        p.startTrim = jf::read<float> (e, "start_trim", 0.0f);
        p.endTrim = jf::read<float> (e, "end_trim", 1.0f);
        p.muted = jf::read<bool> (e, "muted", false);
        p.soloed = jf::read<bool> (e, "soloed", false);
        p.chokeGroup = jf::read<int> (e, "choke_group", 0);
        p.polyphony = jf::read<int> (e, "polyphony", 0);
        p.sendA = jf::read<float> (e, "send_a", 0.0f);
        p.sendB = jf::read<float> (e, "send_b", 0.0f);
        p.compressor.enabled = jf::read<bool> (e, "comp_on", false);
        p.eq.enabled = jf::read<bool> (e, "eq_on", false);
        p.saturation.enabled = jf::read<bool> (e, "sat_on", false);
        p.saturation.drive = jf::read<float> (e, "sat_drive", 0.5f);
        pad.setParams (p);

        if (const auto it = e.find ("files"); it != e.end())
            restorePadFiles (engine, index, *it);
    }
}

Json saveBus (DrumEngine& engine)
{
    return {
        { "rv_size", jf::widen (engine.rvSize.load()) }, { "rv_mix", jf::widen (engine.rvMix.load()) },
        { "rv_damp", jf::widen (engine.rvDamp.load()) }, { "dly_time", jf::widen (engine.dlyTime.load()) },
        { "dly_mix", jf::widen (engine.dlyMix.load()) }, { "dly_fb", jf::widen (engine.dlyFb.load()) },
    };
}

void restoreBus (DrumEngine& engine, const Json& root)
{
    if (! root.is_object() || ! root.contains ("bus"))
        return;
    const auto& bus = root["bus"];
    jf::requireObject (bus, "bus");
    engine.rvSize.store (juce::jlimit (0.0f, 1.0f, jf::read<float> (bus, "rv_size", 0.55f)));
    engine.rvMix.store (juce::jlimit (0.0f, 1.0f, jf::read<float> (bus, "rv_mix", 1.0f)));
    engine.rvDamp.store (juce::jlimit (0.0f, 1.0f, jf::read<float> (bus, "rv_damp", 0.35f)));
    engine.dlyTime.store (juce::jlimit (20.0f, 1000.0f, jf::read<float> (bus, "dly_time", 375.0f)));
    engine.dlyMix.store (juce::jlimit (0.0f, 1.0f, jf::read<float> (bus, "dly_mix", 1.0f)));
    engine.dlyFb.store (juce::jlimit (0.0f, 0.9f, jf::read<float> (bus, "dly_fb", 0.42f)));
}
} // namespace qora::state
