#include "HostParameters.h"

#include "QoraPlugin.h"

#include <cmath>

namespace qora
{
namespace
{
    using G = values::Group;

    // Pad fields in host order: the name after "Pad N ", the table key, the document key.
    struct PadField
    {
        const char* name;
        const char* key;
        ModelParameter::Text text;
        ModelParameter::Access access;
    };

    PadLiveValues& liveOf (QoraPlugin& p, int pad) { return p.drumEngine.kit.getPad (pad).liveValues(); }

    const PadField padFields[HostParameters::numPadFields] {
        { "Volume", "volume", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).volume.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).volume.store (v); } } },
        { "Pan", "pan", ModelParameter::Text::pan,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).pan.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).pan.store (v); } } },
        { "Tune", "tune", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).tune.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).tune.store (v); } } },
        { "Decay", "decay", ModelParameter::Text::decay,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).decay.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).decay.store (v); } } },
        { "Send A", "send_a", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).sendA.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).sendA.store (v); } } },
        { "Send B", "send_b", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).sendB.load(); }, [] (QoraPlugin& p, int i, float v) { liveOf (p, i).sendB.store (v); } } },
        { "Mute", "muted", ModelParameter::Text::onOff,
          { [] (QoraPlugin& p, int i) { return liveOf (p, i).muted.load() ? 1.0f : 0.0f; },
            [] (QoraPlugin& p, int i, float v) { liveOf (p, i).muted.store (v >= 0.5f); } } },
    };

    // Mute has no entry in the value table: a switch, off by default.
    constexpr values::ValueSpec muteSpec { G::pad, "muted", "", 0, 1, 0, "", values::Kind::integer };

    struct BusField
    {
        const char* name;
        const char* key;
        std::atomic<float>& (*value) (QoraPlugin&);
    };

    const BusField busFields[] {
        { "Reverb Size", "rv_size", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.rvSize; } },
        { "Reverb Damping", "rv_damp", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.rvDamp; } },
        { "Reverb Mix", "rv_mix", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.rvMix; } },
        { "Delay Time", "dly_time", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.dlyTime; } },
        { "Delay Feedback", "dly_fb", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.dlyFb; } },
        { "Delay Mix", "dly_mix", [] (QoraPlugin& p) -> std::atomic<float>& { return p.drumEngine.dlyMix; } },
    };

    // A captureless lambda per bus field (a function pointer cannot carry the field).
    template <int N>
    ModelParameter::Access busAccess()
    {
        return { [] (QoraPlugin& p, int) { return busFields[N].value (p).load(); },
                 [] (QoraPlugin& p, int, float v) { busFields[N].value (p).store (v); } };
    }
    const ModelParameter::Access busAccesses[] { busAccess<0>(), busAccess<1>(), busAccess<2>(),
                                                 busAccess<3>(), busAccess<4>(), busAccess<5>() };

    struct SliceField
    {
        const char* name;
        const char* key;
        ModelParameter::Text text;
        ModelParameter::Access access;
    };

    const SliceField sliceFields[HostParameters::numSliceFields] {
        { "Volume", "volume", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return p.slicePlayer.live[(size_t) i].volume.load(); },
            [] (QoraPlugin& p, int i, float v) { p.slicePlayer.setLiveValue (i, 0, v); } } },
        { "Pan", "pan", ModelParameter::Text::pan,
          { [] (QoraPlugin& p, int i) { return p.slicePlayer.live[(size_t) i].pan.load(); },
            [] (QoraPlugin& p, int i, float v) { p.slicePlayer.setLiveValue (i, 1, v); } } },
        { "Transpose", "tune", ModelParameter::Text::number,
          { [] (QoraPlugin& p, int i) { return p.slicePlayer.live[(size_t) i].tune.load(); },
            [] (QoraPlugin& p, int i, float v) { p.slicePlayer.setLiveValue (i, 2, v); } } },
    };

    juce::String number (double v, int decimals, std::string_view unit)
    {
        auto s = juce::String (v, decimals);
        if (! unit.empty())
            s << " " << juce::String (std::string (unit));
        return s;
    }

    int decimalsFor (const values::ValueSpec& spec)
    {
        const double span = spec.max - spec.min;
        return span >= 100.0 ? 1 : span >= 10.0 ? 2 : 3;
    }
} // namespace

ModelParameter::ModelParameter (QoraPlugin& o, const juce::String& parameterId, const juce::String& hostName, const values::ValueSpec& s,
                                int i, Access a, Text t, std::string path)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterId, 1), hostName,
                                           juce::AudioProcessorParameterWithIDAttributes().withLabel (juce::String (std::string (s.unit)))),
      documentPath (std::move (path)), owner (o), spec (s), index (i), access (a), text (t)
{
}

float ModelParameter::toNormalised (float plain) const noexcept
{
    const double span = spec.max - spec.min;
    if (span <= 0.0 || ! std::isfinite (plain))
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, ((double) plain - spec.min) / span);
}

float ModelParameter::fromNormalised (float normalised) const noexcept
{
    if (! std::isfinite (normalised))
        normalised = toNormalised ((float) spec.def);
    const double n = juce::jlimit (0.0, 1.0, (double) normalised);
    double plain = spec.min + n * (spec.max - spec.min);
    if (spec.kind == values::Kind::integer)
        plain = std::round (plain);
    return (float) plain;
}

float ModelParameter::getValue() const { return toNormalised (getPlain()); }

void ModelParameter::setValue (float newValue)
{
    const float plain = fromNormalised (newValue);
    if (plain == getPlain())
        return; // the host echoing a value it already has
    access.set (owner, index, plain);
    hostChanges.fetch_add (1);
    lastKnownByHost.store (toNormalised (plain));
}

float ModelParameter::getDefaultValue() const { return toNormalised ((float) spec.def); }

int ModelParameter::getNumSteps() const
{
    if (text == Text::onOff)
        return 2;
    return juce::AudioProcessorParameter::getNumSteps();
}

juce::String ModelParameter::getText (float normalisedValue, int maximumLength) const
{
    const float v = fromNormalised (normalisedValue);
    juce::String s;
    switch (text)
    {
        case Text::onOff: s = v >= 0.5f ? "On" : "Off"; break;
        case Text::decay: s = v <= 0.0f ? juce::String ("Off") : number (v, 3, spec.unit); break;
        case Text::pan:
            if (std::abs (v) < 0.005f)
                s = "C";
            else
                s = juce::String (v < 0.0f ? "L " : "R ") + juce::String (std::abs (v), 2);
            break;
        case Text::number: s = number (v, decimalsFor (spec), spec.unit); break;
    }
    return maximumLength > 0 ? s.substring (0, maximumLength) : s;
}

float ModelParameter::getValueForText (const juce::String& input) const
{
    const auto t = input.trim().toLowerCase();
    const auto numberIn = [] (const juce::String& s) { return s.retainCharacters ("0123456789.-+e").getDoubleValue(); };
    switch (text)
    {
        case Text::onOff:
            return (t == "on" || t == "true" || t == "yes" || t == "muted" || numberIn (t) >= 0.5) ? 1.0f : 0.0f;
        case Text::decay:
            if (t == "off" || t.isEmpty())
                return toNormalised (0.0f);
            return toNormalised ((float) numberIn (t));
        case Text::pan:
            if (t == "c" || t == "centre" || t == "center")
                return toNormalised (0.0f);
            if (t.startsWith ("l"))
                return toNormalised ((float) -std::abs (numberIn (t.substring (1))));
            if (t.startsWith ("r"))
                return toNormalised ((float) std::abs (numberIn (t.substring (1))));
            return toNormalised ((float) numberIn (t));
        case Text::number:
            if (t.endsWith ("db") && spec.unit.empty())
            {
                // A gain typed in decibels.
                const double db = numberIn (t.dropLastCharacters (2));
                return toNormalised ((float) std::pow (10.0, db / 20.0));
            }
            return toNormalised ((float) numberIn (t));
    }
    return getDefaultValue();
}

HostParameters::HostParameters (QoraPlugin& o) : owner (o)
{
    const auto add = [this] (std::unique_ptr<ModelParameter> p) {
        parameters.push_back (p.get());
        owner.addParameter (p.release());
    };

    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        for (const auto& f : padFields)
        {
            const auto& spec = std::string_view (f.key) == "muted" ? muteSpec : values::spec (G::pad, f.key);
            const auto id = "pad" + juce::String (pad + 1) + "_" + f.key;
            const auto name = "Pad " + juce::String (pad + 1) + " " + f.name;
            add (std::make_unique<ModelParameter> (owner, id, name, spec, pad, f.access, f.text,
                                                   "/drums/" + std::to_string (pad) + "/" + f.key));
        }

    for (size_t b = 0; b < std::size (busFields); ++b)
    {
        const auto& f = busFields[b];
        add (std::make_unique<ModelParameter> (owner, juce::String ("bus_") + f.key, f.name, values::spec (G::bus, f.key), 0,
                                               busAccesses[b], ModelParameter::Text::number, std::string ("/bus/") + f.key));
    }

    for (int slot = 0; slot < SlicePlayer::numSlots; ++slot)
        for (const auto& f : sliceFields)
        {
            const auto id = "slice" + juce::String (slot + 1) + "_" + f.key;
            const auto name = "Slice " + juce::String (slot + 1) + " " + f.name;
            add (std::make_unique<ModelParameter> (owner, id, name, values::spec (G::slice, f.key), slot, f.access, f.text,
                                                   "/slicer/slice_params/" + std::to_string (slot) + "/" + f.key));
        }

    for (auto* p : parameters)
        p->lastKnownByHost.store (p->getValue());
    startTimer (50);
}

HostParameters::~HostParameters() { stopTimer(); }

ModelParameter* HostParameters::find (const juce::String& name) const
{
    for (auto* p : parameters)
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

ModelParameter* HostParameters::pad (int pad, const juce::String& field) const
{
    return find ("Pad " + juce::String (pad + 1) + " " + field);
}

ModelParameter* HostParameters::slice (int slot, const juce::String& field) const
{
    return find ("Slice " + juce::String (slot + 1) + " " + field);
}

void HostParameters::syncWithModel()
{
    for (auto* p : parameters)
    {
        const float now = p->getValue();
        if (std::abs (now - p->lastKnownByHost.load()) < 1.0e-6f)
            continue;
        p->tellHost();
    }

    // Automated slice values into the slicer model (what the inspector and renders read).
    auto& slicer = owner.slicer;
    const int count = juce::jmin ((int) slicer.getSlices().size(), SlicePlayer::numSlots);
    for (int i = 0; i < count; ++i)
    {
        const auto& own = slicer.getSlices()[(size_t) i].params;
        const auto played = owner.slicePlayer.withLiveValues (i, own);
        if (played.volume != own.volume || played.pan != own.pan || played.tune != own.tune)
            slicer.setSliceParams (i, played);
    }
}
} // namespace qora
