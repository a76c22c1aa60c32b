#include "DrumsState.h"

#include "JsonFields.h"
#include "StateLimits.h"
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
        Json files = Json::array(), sizes = Json::array();
        std::vector<VelocityRange> layers;
        bool sizesKnown = false;
        const auto add = [&] (const juce::File& file, VelocityRange layer, int64_t bytes) {
            files.push_back (file.getFullPathName().toStdString());
            layers.push_back (layer);
            sizes.push_back (bytes);
            sizesKnown = sizesKnown || bytes >= 0;
        };
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            add (pad.getSampleFile (slot), pad.getSlotLayer (slot), pad.getSlotFileBytes (slot));
        for (const auto& r : pad.getMissing())
            add (r.file, r.layer, r.bytes);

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
        if (sizesKnown) // they tell same-named files apart when the samples have moved
            o["file_sizes"] = std::move (sizes);
        writePadSettings (o, p);
        drums.push_back (std::move (o));
    }
    return drums;
}

namespace
{
    void applyPadFiles (DrumEngine& engine, int index, const PadSection& section)
    {
        auto& kit = engine.kit;
        auto& pad = kit.getPad (index);
        const auto& files = section.files;
        std::vector<RememberedSample> remembered;
        // An empty first path (a variation that was already gone when the project was saved)
        // keeps the pad's current samples and only adds the later files.
        bool replaced = files.front().empty();
        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto path = juce::String::fromUTF8 (files[i].c_str());
            if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
                continue;
            if (pad.getSampleCount() + (int) remembered.size() >= DrumPad::maxVariations)
                break;
            const juce::File file (path);
            const auto layer = i < section.layers.size() ? section.layers[i] : VelocityRange {};
            const auto bytes = i < section.fileSizes.size() ? section.fileSizes[i] : int64_t (-1);
            bool loaded = false;
            if (file.existsAsFile())
                loaded = ! replaced ? (replaced = kit.loadSample (index, file, layer)) : kit.addVariation (index, file, layer);
            // Not found, or there but not decodable now (empty, half synced, not audio yet):
            // remembered either way, so the next save writes it again.
            if (! loaded)
                remembered.push_back ({ file, layer, bytes });
        }
        if (! replaced)
            pad.clearSamples(); // no file of the pad loaded: none of the old sounds belongs to it
        pad.setMissing (std::move (remembered));
    }

    /** The "file_sizes" of a pad element, `count` of them (-1 where absent or not a size). */
    std::vector<int64_t> readFileSizes (const Json& e, size_t count)
    {
        std::vector<int64_t> sizes (count, -1);
        const auto it = e.find ("file_sizes");
        if (it == e.end() || ! it->is_array())
            return sizes;
        for (size_t i = 0; i < count && i < it->size(); ++i)
            if (const auto& v = (*it)[i]; v.is_number_integer() && v.get<int64_t>() >= 0)
                sizes[i] = v.get<int64_t>();
        return sizes;
    }
} // namespace

std::vector<PadSection> parseDrums (const Json& root)
{
    std::vector<PadSection> pads;
    if (! root.is_object() || ! root.contains ("drums"))
        return pads;
    const auto& drums = root["drums"];
    const auto padCount = jf::capped (drums, limits::pads, "drums");

    for (size_t i = 0; i < padCount; ++i)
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
            const auto where = "drums[" + std::to_string (i) + "]";
            const auto count = jf::capped (*it, limits::filesPerPad, where + ".files");
            for (size_t f = 0; f < count; ++f)
                out.files.push_back ((*it)[f].get<std::string>());
            out.hasFiles = ! out.files.empty();
            // Velocity ranges and sizes are additions older documents lack: malformed ones are
            // only not known.
            out.layers = kitDocument::readLayers (e, out.files.size(), where, "QoraPlugin");
            out.fileSizes = readFileSizes (e, out.files.size());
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
        applyPadFiles (engine, index, section);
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
