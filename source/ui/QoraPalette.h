/*
 * Colour constants shared by the look and feel and the editor's own components, plus the property
 * names and values that choose a variant drawing. Each colour is a single inline const object, so
 * every file that includes this header sees the same instance. The style strings are set as
 * component properties and read back through QoraLookAndFeel::styleOf.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qora::palette
{
/** The editor's colours, shared by the look and feel and the editor's own components. */
inline const juce::Colour background { 0xff070608 };
inline const juce::Colour accent { 0xff7c30e6 };
inline const juce::Colour brightAccent { 0xff9950ff };
inline const juce::Colour lightViolet { 0xffbe90ff };
inline const juce::Colour deepViolet { 0xff5d1abb };
inline const juce::Colour toggledFill { 0xff0e0220 };
inline const juce::Colour outline { 0xff18141e };
inline const juce::Colour hoverOutline { 0xff2b203a };
inline const juce::Colour plainFill { 0xff110e16 };
inline const juce::Colour well { 0xff0a0606 };
inline const juce::Colour knobLight { 0xff221c2a };
inline const juce::Colour knobDark { 0xff130a20 };
inline const juce::Colour dimText { 0xff787878 };

inline const juce::Colour text { 0xffdddddd };
inline const juce::Colour buttonOn { 0xff1c043d };
inline const juce::Colour comboFill { 0xff0e0a14 };
inline const juce::Colour menuFill { 0xff0a080c };
inline const juce::Colour tick { 0xff8844e8 };
} // namespace qora::palette

namespace qora::style
{
/** Component properties that select a variant drawing in QoraLookAndFeel. */
inline constexpr const char* buttonProperty = "qora_btn_style";
inline constexpr const char* knobProperty = "qora_knob_style";
inline constexpr const char* labelProperty = "qora_label_style";

// Values compared against the style properties above. A property holding any other string, or no
// property at all, falls back to the default drawing.
inline constexpr const char* tumbler = "tumbler";
inline constexpr const char* dial = "dial";
inline constexpr const char* letterpress = "letterpress";
} // namespace qora::style
