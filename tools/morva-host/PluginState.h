#pragma once

#include <juce_core/juce_core.h>

namespace qora::host
{
/** The plug-in formats morva-host loads, told apart by the bundle's folder extension. */
enum class PluginFormatKind
{
    vst3,
    lv2
};

/** ".lv2" folders are LV2 bundles; everything else is loaded as VST3. */
PluginFormatKind formatOf (const juce::File& bundle);

/**
    The URI of the plug-in an LV2 bundle declares in its manifest.ttl ("<uri> a lv2:Plugin"), or
    an empty string with `error` set.
*/
juce::String lv2PluginUri (const juce::File& bundle, juce::String& error);

/**
    The state bytes a DAW keeps for a plug-in carry the plug-in's own document inside a
    format-specific wrapper:
    - VST3 (JUCE's hosting): an XML "VST3PluginState" element with a base64 "IComponent" child,
      whose bytes end with the plug-in side's private trailer;
    - LV2: a state in Turtle whose "...#StateString" property holds the document in JUCE's
      base64 form.
    `unwrapState` takes the document out; `wrapState` puts one in (for LV2 into `current`, the
    instance's own state, so every other part of it stays the plug-in's).
*/
bool unwrapState (PluginFormatKind format, const juce::MemoryBlock& hostState, juce::MemoryBlock& document);
juce::MemoryBlock wrapState (PluginFormatKind format, const juce::MemoryBlock& document, const juce::MemoryBlock& current);
} // namespace qora::host
