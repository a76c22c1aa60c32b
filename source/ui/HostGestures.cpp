/*
 * Binds a slider to whatever parameter `target` names at the moment, so the host sees each drag as
 * one gesture and each change made without a drag as a gesture of its own. The three callbacks
 * share one heap-held record of the parameter taken when the drag started. Because of that, the
 * same parameter ends the gesture even if `target` moves meanwhile.
 */
#include "HostGestures.h"

#include "plugin/HostParameters.h"

#include <memory>

namespace qora::hostGestures
{
void bindKnob (juce::Slider& knob, std::function<ModelParameter*()> target)
{
    struct Gesture
    {
        ModelParameter* active = nullptr;
    };
    // A shared_ptr keeps this record alive for as long as any of the three lambdas that copy it.
    auto gesture = std::make_shared<Gesture>();

    knob.onDragStart = [gesture, target] {
        gesture->active = target();
        if (gesture->active != nullptr)
            gesture->active->beginChangeGesture();
    };
    knob.onDragEnd = [gesture] {
        if (gesture->active == nullptr)
            return;
        gesture->active->tellHost();
        gesture->active->endChangeGesture();
        gesture->active = nullptr;
    };
    // Wraps whatever onValueChange the knob already has, so bindKnob must run after the control's
    // own callback is set; assigning onValueChange later replaces this wrapper.
    knob.onValueChange = [gesture, target, own = std::move (knob.onValueChange)] {
        if (own)
            own(); // the model first: the host hears the value the model holds
        if (gesture->active != nullptr)
            gesture->active->tellHost();
        else
            tellHostOnce (target());
    };
}

void tellHostOnce (ModelParameter* parameter)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->tellHost();
    parameter->endChangeGesture();
}
} // namespace qora::hostGestures
