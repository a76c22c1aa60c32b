/*
 * Exposes model values to the host as parameters that keep no value of their own: each
 * ModelParameter reads and writes an engine atomic chosen when HostParameters is built. The
 * constructor walks the pad, bus and slice field lists, finds each automatable field's live atomic
 * by key in the tables below, and hands every parameter to the processor. ModelParameter maps
 * plain values to 0..1 linearly and turns them to and from text by the field's display kind.
 * setValue counts host writes; syncWithModel, every 50 ms, uses that count and `lastKnownByHost`
 * to tell the host only of changes it did not make, then copies automated slice values into the
 * slicer.
 */
#include "HostParameters.h"

#include "QoraPlugin.h"
#include "engine/drums/PadFields.h"
#include "engine/slicer/SliceFields.h"

#include <cmath>

namespace qora
{
namespace
{
    // Where each automatable field's value lives while a host may write it (lock-free, from any
    // thread): the pad's and the slice slot's live atomics. Names, ranges, texts, document paths
    // and the host order come from the records' field lists.
    struct PadLive
    {
        std::string_view key;
        // Null only for the mute entry, whose value is reached through `onOff` instead.
        std::atomic<float> PadLiveValues::*value; // nullptr: the switch below
        std::atomic<bool> PadLiveValues::*onOff;
    };
    constexpr PadLive padLive[] {
        { padFields::volume.spec.key, &PadLiveValues::volume, nullptr }, { padFields::pan.spec.key, &PadLiveValues::pan, nullptr },
        { padFields::tune.spec.key, &PadLiveValues::tune, nullptr },     { padFields::decay.spec.key, &PadLiveValues::decay, nullptr },
        { padFields::sendA.spec.key, &PadLiveValues::sendA, nullptr },   { padFields::sendB.spec.key, &PadLiveValues::sendB, nullptr },
        { padFields::muted.spec.key, nullptr, &PadLiveValues::muted },
    };

    struct SliceLive
    {
        std::string_view key;
        std::atomic<float> SlicePlayer::LiveSlot::*value;
    };
    constexpr SliceLive sliceLive[] {
        { sliceFields::volume.spec.key, &SlicePlayer::LiveSlot::volume },
        { sliceFields::pan.spec.key, &SlicePlayer::LiveSlot::pan },
        { sliceFields::tune.spec.key, &SlicePlayer::LiveSlot::tune },
    };

    // Linear search by key; when no entry matches, it asserts in debug builds and returns the
    // table's first entry.
    template <typename Table>
    const auto& liveOf (const Table& table, std::string_view key)
    {
        for (const auto& entry : table)
            if (entry.key == key)
                return entry;
        jassertfalse; // an automatable field without a live value
        return table[0];
    }

    juce::String number (double v, int decimals, std::string_view unit)
    {
        auto s = juce::String (v, decimals);
        if (! unit.empty())
            s << " " << juce::String (std::string (unit));
        return s;
    }

    // Wider ranges get fewer decimals: a span of 200 shows 1, a span of 2 (such as -1..1) shows 3.
    int decimalsFor (const values::ValueSpec& spec)
    {
        const double span = spec.max - spec.min;
        return span >= 100.0 ? 1 : span >= 10.0 ? 2 : 3;
    }
} // namespace

// An interval of 0 for float kinds and 1 for integer and flag kinds, so hosts that use the range
// snap those to whole numbers.
ModelParameter::ModelParameter (const juce::String& parameterId, const juce::String& hostName, const values::ValueSpec& s, Target where,
                                Text t, std::string path)
    : juce::RangedAudioParameter (juce::ParameterID (parameterId, 1), hostName,
                                  juce::AudioProcessorParameterWithIDAttributes().withLabel (juce::String (std::string (s.unit)))),
      documentPath (std::move (path)), spec (s), target (where), text (t),
      range ((float) s.min, (float) s.max, s.kind == values::Kind::real32 || s.kind == values::Kind::real64 ? 0.0f : 1.0f)
{
}

// A zero or negative span, NaN or infinity gives 0. Otherwise the result is clamped: for -1..1,
// plain 0.5 gives 0.75 and plain 3 gives 1.
float ModelParameter::toNormalised (float plain) const noexcept
{
    const double span = spec.max - spec.min;
    if (span <= 0.0 || ! std::isfinite (plain))
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, ((double) plain - spec.min) / span);
}

float ModelParameter::fromNormalised (float normalised) const noexcept
{
    // A non-finite input falls back to the default's position.
    if (! std::isfinite (normalised))
        normalised = toNormalised ((float) spec.def);
    const double n = juce::jlimit (0.0, 1.0, (double) normalised);
    double plain = spec.min + n * (spec.max - spec.min);
    // std::round rounds halves away from zero: on 0..127, 0.5 maps to 63.5, which becomes 64.
    if (spec.kind == values::Kind::integer || spec.kind == values::Kind::flag)
        plain = std::round (plain);
    return (float) plain;
}

float ModelParameter::getValue() const { return toNormalised (getPlain()); }

void ModelParameter::setValue (float newValue)
{
    const float plain = fromNormalised (newValue);
    // An unchanged value returns before the count below, so syncWithModel does not mistake an echo
    // for a host edit.
    if (plain == getPlain())
        return; // the host echoing a value it already has
    if (target.value != nullptr)
        target.value->store (plain, std::memory_order_relaxed);
    else
        target.onOff->store (plain >= 0.5f, std::memory_order_relaxed);
    if (target.touched != nullptr)
        target.touched->store (true, std::memory_order_relaxed);
    // A count, not an exact one: two host threads writing at once may count one change.
    hostChanges.store (hostChanges.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

float ModelParameter::getDefaultValue() const { return toNormalised ((float) spec.def); }

int ModelParameter::getNumSteps() const
{
    // Switches have two steps; every other display keeps JUCE's default.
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
        // Zero or below shows as "Off"; other values always get 3 decimals.
        case Text::decay: s = v <= 0.0f ? juce::String ("Off") : number (v, 3, spec.unit); break;
        case Text::pan:
            // Within ±0.005 shows "C"; otherwise the side and the magnitude with 2 decimals, so
            // -0.25 shows "L 0.25".
            if (std::abs (v) < 0.005f)
                s = "C";
            else
                s = juce::String (v < 0.0f ? "L " : "R ") + juce::String (std::abs (v), 2);
            break;
        case Text::none:
        case Text::number: s = number (v, decimalsFor (spec), spec.unit); break;
    }
    // A maximumLength of 0 or less means no limit.
    return maximumLength > 0 ? s.substring (0, maximumLength) : s;
}

float ModelParameter::getValueForText (const juce::String& input) const
{
    const auto t = input.trim().toLowerCase();
    // Keeps only digits, signs, points and 'e' before parsing, so "-6 db" reads as -6.
    const auto numberIn = [] (const juce::String& s) { return s.retainCharacters ("0123456789.-+e").getDoubleValue(); };
    switch (text)
    {
        case Text::onOff:
            // Returns 1 or 0 directly, which for a switch already equals the normalised on or off.
            return (t == "on" || t == "true" || t == "yes" || t == "muted" || numberIn (t) >= 0.5) ? 1.0f : 0.0f;
        case Text::decay:
            if (t == "off" || t.isEmpty())
                return toNormalised (0.0f);
            return toNormalised ((float) numberIn (t));
        case Text::pan:
            if (t == "c" || t == "centre" || t == "center")
                return toNormalised (0.0f);
            // The magnitude decides and the side comes from the letter: "l 0.3" and "l -0.3" both
            // give -0.3.
            if (t.startsWith ("l"))
                return toNormalised ((float) -std::abs (numberIn (t.substring (1))));
            if (t.startsWith ("r"))
                return toNormalised ((float) std::abs (numberIn (t.substring (1))));
            return toNormalised ((float) numberIn (t));
        case Text::none:
        case Text::number:
            // Taken as decibels only for unitless fields: "-6 db" gives 10^(-6/20), about 0.501,
            // before normalising.
            if (t.endsWith ("db") && spec.unit.empty())
            {
                // A gain typed in decibels.
                const double db = numberIn (t.dropLastCharacters (2));
                return toNormalised ((float) std::pow (10.0, db / 20.0));
            }
            return toNormalised ((float) numberIn (t));
    }
    // Reached only by a display value that no case above handles.
    return getDefaultValue();
}

HostParameters::HostParameters (QoraPlugin& o) : owner (o)
{
    // The vector keeps a raw pointer while the processor takes ownership.
    const auto add = [this] (std::unique_ptr<ModelParameter> p) {
        parameters.push_back (p.get());
        owner.addParameter (p.release());
    };

    // Pads, then the bus, then slice slots: this order is the order hosts list them in.
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        for (const auto& f : padFields::list)
        {
            if (! f.automatable())
                continue;
            auto& live = owner.drumEngine.kit.getPad (pad).liveValues();
            const auto& where = liveOf (padLive, f.spec.key);
            ModelParameter::Target target;
            // Each padLive entry sets exactly one of the two members, so exactly one of these is
            // non-null.
            target.value = where.value != nullptr ? &(live.*where.value) : nullptr;
            target.onOff = where.onOff != nullptr ? &(live.*where.onOff) : nullptr;
            const auto key = std::string (f.spec.key);
            // Ids and names count from 1, document paths from 0: pad index 2 becomes "pad3_<key>"
            // and "/drums/2/<key>".
            add (std::make_unique<ModelParameter> ("pad" + juce::String (pad + 1) + "_" + key,
                                                   "Pad " + juce::String (pad + 1) + " " + juce::String (std::string (f.hostName)),
                                                   f.spec, target, f.display, "/drums/" + std::to_string (pad) + "/" + key));
        }

    for (const auto& f : busFields::list)
    {
        const auto key = std::string (f.spec.key);
        add (std::make_unique<ModelParameter> ("bus_" + key, juce::String (std::string (f.hostName)), f.spec,
                                               ModelParameter::Target { f.atomic (owner.drumEngine.bus) }, f.display, "/bus/" + key));
    }

    for (int slot = 0; slot < SlicePlayer::numSlots; ++slot)
        for (const auto& f : sliceFields::list)
        {
            if (! f.automatable())
                continue;
            auto& live = owner.slicePlayer.live[(size_t) slot];
            const auto key = std::string (f.spec.key);
            // `touched` points at the slot's `automated` flag, so every host write that changes a
            // value raises it.
            add (std::make_unique<ModelParameter> ("slice" + juce::String (slot + 1) + "_" + key,
                                                   "Slice " + juce::String (slot + 1) + " " + juce::String (std::string (f.hostName)),
                                                   f.spec, ModelParameter::Target { &(live.*liveOf (sliceLive, f.spec.key).value), nullptr, &live.automated },
                                                   f.display, "/slicer/slice_params/" + std::to_string (slot) + "/" + key));
        }

    // Seeds each parameter with its current value; otherwise the initial -1 would differ from
    // every 0..1 value and the first sync would send all of them.
    for (auto* p : parameters)
        p->lastKnownByHost.store (p->getValue());
    timer.start (50);
}

// A host may destroy the processor from its own thread while the timer runs on the message
// thread: this waits for a running sync, and no later one starts.
HostParameters::~HostParameters() { timer.stop(); }

ModelParameter* HostParameters::find (const juce::String& name) const
{
    // Compares each full host name (up to 1024 characters) and returns the first match.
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
    // False on the thread JUCE starts for itself, where the host may be calling the controller at
    // the same moment.
    const bool hostListensHere = ! onPrivatePluginMessageThread();
    for (auto* p : parameters)
    {
        const float now = p->getValue();
        // A changed count means the host wrote since the last sync. Its value is adopted as known,
        // and nothing is sent back.
        if (const auto count = p->hostChanges.load(); count != p->hostChangesSeen)
        {
            // The host set it: it knows the value already.
            p->hostChangesSeen = count;
            p->lastKnownByHost.store (now);
            continue;
        }
        // Skipping leaves `lastKnownByHost` as it was, so the difference is still there and is
        // sent at the first sync on the host's own thread.
        if (std::abs (now - p->lastKnownByHost.load()) < 1.0e-6f || ! hostListensHere)
            continue;
        p->tellHost();
    }

    // Automated slice values into the slicer model (what the inspector and renders read). The
    // slicer is the message thread's once the factory load has ended, and only where the host
    // calls us: on JUCE's own thread a restore may be writing it from the host's thread (and no
    // editor shows it there; a save takes the live values itself).
    if (! hostListensHere || owner.defaults.getStage() == FactoryDefaults::Stage::loading)
        return;
    auto& slicer = owner.slicer;
    // Bounded by both the slicer's slice count and the player's slot count.
    const int count = juce::jmin ((int) slicer.getSlices().size(), SlicePlayer::numSlots);
    for (int i = 0; i < count; ++i)
    {
        const auto& own = slicer.getSlices()[(size_t) i].params;
        const auto played = owner.slicePlayer.withLiveValues (i, own);
        // Writes only when a played value differs, so slices that are not automated are left
        // untouched.
        if (played.volume != own.volume || played.pan != own.pan || played.tune != own.tune)
            slicer.setSliceParams (i, played);
    }
}
} // namespace qora
