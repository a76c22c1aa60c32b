#pragma once

#include "SafePath.h"

#include <juce_core/juce_core.h>

namespace qora
{
/**
    A child of `folder` that does not exist yet: base + extension, or, when that is taken,
    base + separator + "(2)" + extension, "(3)", ... counting up until the name is free.
    `extension` includes its dot (".wav"). A default File when the joined name would not lie
    directly inside `folder` (make `base` with safePath::fileStem). Any non-audio thread.
*/
inline juce::File freeChildFile (const juce::File& folder, const juce::String& base,
                                 const juce::String& extension, const juce::String& separator)
{
    auto file = safePath::childFile (folder, base + extension);
    for (int number = 2; file != juce::File() && file.exists(); ++number)
        file = safePath::childFile (folder, base + separator + "(" + juce::String (number) + ")" + extension);
    return file;
}
} // namespace qora
