#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qora
{
class ModelParameter;

/**
    Ties editor controls to the host parameters they edit, so a host records what the user does:
    a drag is one gesture (begin, every value, end); a change without a drag (a reset, the mouse
    wheel, a switch) is a gesture of its own. The model edit itself stays with the control's own
    callback, which runs first. Message thread only.
*/
namespace hostGestures
{
    /** `target` names the parameter the knob edits now (it may follow the selected pad); nullptr: none. */
    void bindKnob (juce::Slider& knob, std::function<ModelParameter*()> target);
    /** A whole gesture for one change the model already holds. */
    void tellHostOnce (ModelParameter* parameter);
} // namespace hostGestures
} // namespace qora
