#pragma once

#include "engine/shared/Fields.h"

#include "MessageThreadTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>
#include <vector>

namespace qora
{
class QoraPlugin;

/**
    One model value as a host sees it: a name, a range and default from the value table, a unit,
    and text both ways. It stores nothing of its own: reading and writing go straight to the
    engine's atomics (a pad's live values, the bus settings, a slice slot's live values), so the
    project document and the host always see the same value and a host write from any thread,
    the audio thread included, neither locks nor allocates.
*/
class ModelParameter : public juce::RangedAudioParameter
{
public:
    /**
        The engine value a parameter reads and writes: a float atomic, or a switch; `touched`,
        when set, is raised by every host write (a slice slot's "automated" flag).
    */
    struct Target
    {
        std::atomic<float>* value = nullptr;
        std::atomic<bool>* onOff = nullptr;
        std::atomic<bool>* touched = nullptr;
    };

    /** How the host shows the value (the field's display). */
    using Text = fields::Display;

    ModelParameter (const juce::String& parameterId, const juce::String& hostName, const values::ValueSpec& spec, Target target,
                    Text text, std::string documentPath);

    /** The value in the document's own units. Any thread. */
    float getPlain() const noexcept
    {
        if (target.value != nullptr)
            return target.value->load (std::memory_order_relaxed);
        return target.onOff->load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    }
    /** Host-side conversions between plain and 0..1. */
    float toNormalised (float plain) const noexcept;
    float fromNormalised (float normalised) const noexcept;

    float getValue() const override;
    /** A host's change (automation, a generic editor): goes to the engine and is counted in `hostChanges`. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return text == Text::onOff; }
    bool isBoolean() const override { return text == Text::onOff; }
    bool isAutomatable() const override { return true; }
    /** The value table's range, linear (formats that list plain ranges, such as LV2, show it). */
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** Message thread: tells the host the model's current value (an edit it did not make). */
    void tellHost()
    {
        const float now = getValue();
        lastKnownByHost.store (now);
        sendValueChangedMessageToListeners (now);
    }

    /** Where the value lives in the project document (a JSON pointer), for the edit history. */
    const std::string documentPath;
    /** Counts host writes that changed the value (a host echoing our own value is not counted). */
    std::atomic<uint32_t> hostChanges { 0 };
    /** The 0..1 value the host last heard of or set (message thread). */
    std::atomic<float> lastKnownByHost { -1.0f };
    /** `hostChanges` as the last sync saw it (message thread). */
    uint32_t hostChangesSeen = 0;

private:
    const values::ValueSpec& spec;
    const Target target;
    const Text text;
    const juce::NormalisableRange<float> range;
};

/**
    The processor's host parameters, in the order hosts list them: per pad (16) volume, pan,
    tune, decay, send A, send B and mute; the bus's reverb and delay; per slice slot (16)
    volume, pan and transpose. Created once in the processor's constructor.

    A message-thread timer tells the host about values that changed inside the model (editor
    edits, kit loads, undo, a restore), so its display and automation lanes follow; values the
    host set itself are not sent back. It also writes automated slice values into the slicer
    model, so the editor shows what plays.

    The host hears of such changes only on a message thread that is its own (always on Windows
    and macOS; on Linux once it has handed over its run loop, as it does to show the editor).
    On the thread JUCE starts for itself the host may be calling the controller at the same
    moment, so the changes wait there, and reach the host together at the first sync on its
    thread. A restore needs none of this: the host reads every value back after it.
*/
class HostParameters
{
public:
    explicit HostParameters (QoraPlugin& owner);
    ~HostParameters();

    const std::vector<ModelParameter*>& all() const noexcept { return parameters; }
    /** The parameter with this host name, or nullptr. */
    ModelParameter* find (const juce::String& name) const;
    /** Pad `pad`'s parameter of `field` ("Volume", "Pan", ...), or nullptr. */
    ModelParameter* pad (int pad, const juce::String& field) const;
    ModelParameter* slice (int slot, const juce::String& field) const;
    ModelParameter* bus (const juce::String& name) const { return find (name); }

    /**
        Message thread: tells the host of every value that differs from what it last heard (see
        above) and copies automated slice values into the slicer. Runs on the timer; the editor
        calls it after an edit to be immediate.
    */
    void syncWithModel();

    static constexpr int numPadFields = 7;
    static constexpr int numSliceFields = 3;

private:
    QoraPlugin& owner;
    std::vector<ModelParameter*> parameters; // owned by the processor
    MessageThreadTimer timer { [this] { syncWithModel(); } };
};
} // namespace qora
