#include "DrumsState.h"

#include "JsonFields.h"
#include "engine/drums/DrumEngine.h"
#include "engine/drums/DrumEnums.h"
#include "engine/drums/KitDocument.h"

namespace qora::state
{
using Json = nlohmann::json;
namespace jf = qora::json;
using values::Group;

namespace
{
    Json band (const EqBand& b)
    {
        return { { "freq", jf::widen (b.freq) }, { "gain", jf::widen (b.gain) }, { "q", jf::widen (b.q) } };
    }

    /** The pad settings a kit.json pad object carries, under the same keys and value forms. */
    void writePadSettings (Json& o, const PadParams& p)
    {
        o["name"] = p.name;
        o["playbackMode"] = enumWords::toWord (p.playbackMode);
        o["velocityCurve"] = enumWords::toWord (p.velocityCurve);
        o["rrMode"] = enumWords::toWord (p.rrMode);
        const auto& c = p.compressor;
        o["compressor"] = { { "enabled", c.enabled },          { "threshold", jf::widen (c.threshold) },
                            { "ratio", jf::widen (c.ratio) },   { "attack", jf::widen (c.attack) },
                            { "release", jf::widen (c.release) }, { "makeup", jf::widen (c.makeup) } };
        o["eq"] = { { "enabled", p.eq.enabled },
                    { "lowShelf", band (p.eq.lowShelf) },
                    { "midPeak", band (p.eq.midPeak) },
                    { "highShelf", band (p.eq.highShelf) } };
        o["saturation"] = { { "enabled", p.saturation.enabled },
                            { "drive", jf::widen (p.saturation.drive) },
                            { "type", enumWords::toWord (p.saturation.type) } };
        const auto& f = p.velFilter;
        o["velFilter"] = { { "enabled", f.enabled },                    { "baseCutoff", jf::widen (f.baseCutoff) },
                           { "maxCutoff", jf::widen (f.maxCutoff) },    { "resonance", jf::widen (f.resonance) } };
    }

    /** A sub-object when present (it must be an object), else nullptr. */
    const Json* subObject (const Json& e, const char* key)
    {
        const auto it = e.find (key);
        if (it == e.end())
            return nullptr;
        jf::requireObject (*it, key);
        return &*it;
    }

    void readBand (const Json& eq, const char* key, EqBand& b)
    {
        if (const auto* o = subObject (eq, key))
        {
            const auto path = std::string ("eq.") + key + ".";
            b.freq = jf::readValue (*o, "freq", Group::pad, b.freq, path + "freq");
            b.gain = jf::readValue (*o, "gain", Group::pad, b.gain, path + "gain");
            b.q = jf::readValue (*o, "q", Group::pad, b.q, path + "q");
        }
    }

    /** Reads the kit.json-form settings over `p`; absent keys keep the defaults `p` holds. */
    void readPadSettings (const Json& e, PadParams& p)
    {
        p.name = jf::read<std::string> (e, "name", p.name);
        p.playbackMode = enumWords::playbackModeFromWord (jf::read<std::string> (e, "playbackMode", "oneshot"));
        p.velocityCurve = enumWords::velocityCurveFromWord (jf::read<std::string> (e, "velocityCurve", "linear"));
        p.rrMode = enumWords::roundRobinModeFromWord (jf::read<std::string> (e, "rrMode", "sequential"));
        if (const auto* c = subObject (e, "compressor"))
        {
            auto& s = p.compressor;
            s.enabled = jf::read<bool> (*c, "enabled", false);
            s.threshold = jf::readValue (*c, "threshold", Group::pad, -12.0f, "compressor.threshold");
            s.ratio = jf::readValue (*c, "ratio", Group::pad, 4.0f, "compressor.ratio");
            s.attack = jf::readValue (*c, "attack", Group::pad, 5.0f, "compressor.attack");
            s.release = jf::readValue (*c, "release", Group::pad, 50.0f, "compressor.release");
            s.makeup = jf::readValue (*c, "makeup", Group::pad, 0.0f, "compressor.makeup");
        }
        if (const auto* q = subObject (e, "eq"))
        {
            p.eq.enabled = jf::read<bool> (*q, "enabled", false);
            readBand (*q, "lowShelf", p.eq.lowShelf);
            readBand (*q, "midPeak", p.eq.midPeak);
            readBand (*q, "highShelf", p.eq.highShelf);
        }
        if (const auto* s = subObject (e, "saturation"))
        {
            p.saturation.enabled = jf::read<bool> (*s, "enabled", false);
            p.saturation.drive = jf::readValue (*s, "drive", Group::pad, 0.5f, "saturation.drive");
            p.saturation.type = enumWords::saturationTypeFromWord (jf::read<std::string> (*s, "type", "soft"));
        }
        if (const auto* f = subObject (e, "velFilter"))
        {
            p.velFilter.enabled = jf::read<bool> (*f, "enabled", false);
            p.velFilter.baseCutoff = jf::readValue (*f, "baseCutoff", Group::pad, 500.0f, "velFilter.baseCutoff");
            p.velFilter.maxCutoff = jf::readValue (*f, "maxCutoff", Group::pad, 18000.0f, "velFilter.maxCutoff");
            p.velFilter.resonance = jf::readValue (*f, "resonance", Group::pad, 0.707f, "velFilter.resonance");
        }
    }
} // namespace

Json saveDrums (DrumEngine& engine)
{
    Json drums = Json::array();
    for (int i = 0; i < DrumEngine::numPads; ++i)
    {
        const auto& pad = engine.kit.getPad (i);
        const auto p = pad.getParams();
        Json files = Json::array();
        std::vector<VelocityRange> layers;
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
        {
            files.push_back (pad.getSampleFile (slot).getFullPathName().toStdString());
            layers.push_back (pad.getSlotLayer (slot));
        }
        for (const auto& missing : pad.getMissingFiles())
            files.push_back (missing.getFullPathName().toStdString());
        for (const auto& layer : pad.getMissingLayers())
            layers.push_back (layer);
        layers.resize (files.size());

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
        o["output"] = p.output;
        o["comp_on"] = p.compressor.enabled;
        o["eq_on"] = p.eq.enabled;
        o["sat_on"] = p.saturation.enabled;
        o["sat_drive"] = jf::widen (p.saturation.drive);
        o["files"] = std::move (files);
        if (kitDocument::hasLayers (layers))
            o["layers"] = kitDocument::layersToJson (layers);
        writePadSettings (o, p);
        drums.push_back (std::move (o));
    }
    return drums;
}

namespace
{
    juce::File existingFile (const std::string& path)
    {
        const auto p = juce::String::fromUTF8 (path.c_str());
        if (p.isEmpty() || ! juce::File::isAbsolutePath (p))
            return {};
        const juce::File file (p);
        return file.existsAsFile() ? file : juce::File();
    }

    void applyPadFiles (DrumEngine& engine, int index, const std::vector<std::string>& files, const std::vector<VelocityRange>& layers)
    {
        auto& kit = engine.kit;
        auto& pad = kit.getPad (index);
        std::vector<juce::File> missing;
        std::vector<VelocityRange> missingLayers;
        // An empty first path (a variation that was already gone when the project was saved)
        // keeps the pad's current samples and only adds the later files.
        bool replaced = files.front().empty();
        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& path = files[i];
            const auto layer = i < layers.size() ? layers[i] : VelocityRange {};
            if (path.empty())
                continue;
            if (const auto file = existingFile (path); file != juce::File())
            {
                if (! replaced)
                    replaced = kit.loadSample (index, file, layer);
                else if (pad.getSampleCount() + (int) missing.size() < DrumPad::maxVariations)
                    kit.addVariation (index, file, layer);
            }
            else if (juce::File::isAbsolutePath (juce::String::fromUTF8 (path.c_str()))
                     && pad.getSampleCount() + (int) missing.size() < DrumPad::maxVariations)
            {
                missing.push_back (juce::File (juce::String::fromUTF8 (path.c_str())));
                missingLayers.push_back (layer);
            }
        }
        if (! replaced)
            pad.clearSamples(); // every file of the pad is missing: none of the old sounds belongs to it
        pad.setMissingFiles (std::move (missing), std::move (missingLayers));
    }
} // namespace

std::vector<PadSection> parseDrums (const Json& root)
{
    std::vector<PadSection> pads;
    if (! root.is_object() || ! root.contains ("drums"))
        return pads;
    const auto& drums = root["drums"];
    jf::requireArray (drums, "drums");

    for (size_t i = 0; i < drums.size() && i < (size_t) DrumEngine::numPads; ++i)
    {
        const auto& e = drums[i];
        jf::requireObject (e, "a pad element");
        const int index = (int) i;
        PadSection out;
        auto& p = out.params;
        p = DrumKit::defaultParams (index);
        p.midiNote = jf::readValue (e, "midi_note", Group::pad, 36 + index);
        p.volume = jf::readValue (e, "volume", Group::pad, 1.0f);
        p.pan = jf::readValue (e, "pan", Group::pad, 0.0f);
        p.tune = jf::readValue (e, "tune", Group::pad, 0.0f);
        p.decay = jf::readValue (e, "decay", Group::pad, 0.0f);
        p.startTrim = jf::readValue (e, "start_trim", Group::pad, 0.0f);
        p.endTrim = jf::readValue (e, "end_trim", Group::pad, 1.0f);
        p.muted = jf::read<bool> (e, "muted", false);
        p.soloed = jf::read<bool> (e, "soloed", false);
        p.chokeGroup = jf::readValue (e, "choke_group", Group::pad, 0);
        p.polyphony = jf::readValue (e, "polyphony", Group::pad, 0);
        p.sendA = jf::readValue (e, "send_a", Group::pad, 0.0f);
        p.sendB = jf::readValue (e, "send_b", Group::pad, 0.0f);
        p.output = jf::readValue (e, "output", Group::pad, 0);
        p.compressor.enabled = jf::read<bool> (e, "comp_on", false);
        p.eq.enabled = jf::read<bool> (e, "eq_on", false);
        p.saturation.enabled = jf::read<bool> (e, "sat_on", false);
        p.saturation.drive = jf::readValue (e, "sat_drive", Group::pad, 0.5f);
        readPadSettings (e, p); // the full settings, when written, win over the four short keys

        if (const auto it = e.find ("files"); it != e.end() && ! it->is_null())
        {
            jf::requireArray (*it, "files");
            for (const auto& f : *it)
                out.files.push_back (f.get<std::string>());
            out.hasFiles = ! out.files.empty();
            // Velocity ranges are an addition older documents lack: malformed ones only lose the range.
            out.layers = kitDocument::readLayers (e, out.files.size(), "drums[" + std::to_string (i) + "]", "QoraPlugin");
        }
        pads.push_back (std::move (out));
    }
    return pads;
}

void applyDrums (DrumEngine& engine, const std::vector<PadSection>& pads)
{
    for (size_t i = 0; i < pads.size(); ++i)
        applyPad (engine, (int) i, pads[i]);
}

void applyPad (DrumEngine& engine, int index, const PadSection& section)
{
    auto& pad = engine.kit.getPad (index);
    auto p = section.params;
    p.colour = pad.getParams().colour;
    pad.setParams (p);
    if (section.hasFiles)
        applyPadFiles (engine, index, section.files, section.layers);
}

Json saveBus (DrumEngine& engine)
{
    return {
        { "rv_size", jf::widen (engine.rvSize.load()) }, { "rv_mix", jf::widen (engine.rvMix.load()) },
        { "rv_damp", jf::widen (engine.rvDamp.load()) }, { "dly_time", jf::widen (engine.dlyTime.load()) },
        { "dly_mix", jf::widen (engine.dlyMix.load()) }, { "dly_fb", jf::widen (engine.dlyFb.load()) },
    };
}

std::optional<BusSection> parseBus (const Json& root)
{
    if (! root.is_object() || ! root.contains ("bus"))
        return std::nullopt;
    const auto& bus = root["bus"];
    jf::requireObject (bus, "bus");
    BusSection b;
    b.rvSize = jf::readValue (bus, "rv_size", Group::bus, 0.55f);
    b.rvMix = jf::readValue (bus, "rv_mix", Group::bus, 1.0f);
    b.rvDamp = jf::readValue (bus, "rv_damp", Group::bus, 0.35f);
    b.dlyTime = jf::readValue (bus, "dly_time", Group::bus, 375.0f);
    b.dlyMix = jf::readValue (bus, "dly_mix", Group::bus, 1.0f);
    b.dlyFb = jf::readValue (bus, "dly_fb", Group::bus, 0.42f);
    return b;
}

void applyBus (DrumEngine& engine, const BusSection& b)
{
    engine.rvSize.store (b.rvSize);
    engine.rvMix.store (b.rvMix);
    engine.rvDamp.store (b.rvDamp);
    engine.dlyTime.store (b.dlyTime);
    engine.dlyMix.store (b.dlyMix);
    engine.dlyFb.store (b.dlyFb);
}
} // namespace qora::state
