#pragma once

#include <juce_core/juce_core.h>

namespace qora
{
/**
    A child of `folder` that does not exist yet: base + extension, or, when that is taken,
    base + separator + "(2)" + extension, "(3)", ... counting up until the name is free.
    `extension` includes its dot (".wav"). Any non-audio thread.
*/
inline juce::File freeChildFile (const juce::File& folder, const juce::String& base,
                                 const juce::String& extension, const juce::String& separator)
{
    auto file = folder.getChildFile (base + extension);
    for (int number = 2; file.exists(); ++number)
        file = folder.getChildFile (base + separator + "(" + juce::String (number) + ")" + extension);
    return file;
}
} // namespace qora
