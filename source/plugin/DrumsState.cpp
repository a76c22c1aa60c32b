#include "DrumsState.h"

#include "JsonFields.h"
#include "StateLimits.h"
#include "engine/drums/DrumEngine.h"
#include "engine/drums/PadFields.h"
#include "engine/drums/KitDocument.h"
#include "engine/shared/ProductPlaces.h"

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
        fields::write (o, p, padFields::list, fields::Form::project);
        o["files"] = std::move (files);
        if (kitDocument::hasLayers (layers))
            o["layers"] = kitDocument::layersToJson (layers);
        if (sizesKnown) // they tell same-named files apart when the samples have moved
            o["file_sizes"] = std::move (sizes);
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
        out.params = DrumKit::defaultParams (index); // the pad's own name where the element has none
        out.params.midiNote = product::firstNote + index; // and the note the processor gives it
        fields::read (e, out.params, padFields::list, fields::Form::project);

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

void applyPad (DrumEngine& engine, int index, const PadSection& section, const PadSection* was)
{
    auto& pad = engine.kit.getPad (index);
    auto p = section.params;
    p.colour = pad.getParams().colour;
    pad.setParams (p);
    const bool samplesChanged = was == nullptr || section.files != was->files || section.layers != was->layers;
    if (section.hasFiles && samplesChanged)
        applyPadFiles (engine, index, section);
    else if (! section.hasFiles && was != nullptr && was->hasFiles)
        pad.clearSamples();
}

Json saveBus (DrumEngine& engine)
{
    Json bus = Json::object();
    fields::write (bus, engine.bus, busFields::list, fields::Form::project);
    return bus;
}

std::optional<BusSection> parseBus (const Json& root)
{
    if (! root.is_object() || ! root.contains ("bus"))
        return std::nullopt;
    const auto& bus = root["bus"];
    jf::requireObject (bus, "bus");
    BusSection b (busFields::list);
    b.read (bus, busFields::list, fields::Form::project);
    return b;
}

void applyBus (DrumEngine& engine, const BusSection& b) { b.applyTo (engine.bus, busFields::list); }
} // namespace qora::state
