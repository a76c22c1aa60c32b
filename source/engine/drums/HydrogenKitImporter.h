#pragma once

#include "KitImport.h"

namespace qora::kitImport
{
/**
    Reads a Hydrogen drumkit.xml: the kit's name and author, and per instrument its name, volume,
    gain, pan (or the older pan_L / pan_R pair), pitch offset, mute group (→ choke group), MIDI
    note and sample selection, with its layers (file, velocity range, gain, pitch) from either
    the newer instrumentComponent form or the older one with layers, or a single filename,
    directly under the instrument. Samples are taken only from inside the file's folder
    (SampleFinder); the others are reported. The markup is checked before it is parsed
    (safeXml). Never throws; broken markup gives `error`, odd values are reported and skipped.
*/
ImportedKit parseHydrogenKit (const juce::File& drumkitXml);

/** The same from text, with sample paths resolved against `folder` (used by the fuzz target). */
ImportedKit parseHydrogenKitText (const juce::String& text, const juce::File& folder);
} // namespace qora::kitImport
