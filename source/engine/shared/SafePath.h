#pragma once

#include <juce_core/juce_core.h>

namespace qora
{
/**
    File names made from labels and names that come from outside (a loop's file name, a pattern
    label, a kit name): whatever the text holds, the file stays inside its target folder.
    Any thread except the audio thread.
*/
namespace safePath
{
    /** Longest stem we make, in characters (well inside every file system's name limit). */
    inline constexpr int maxStemLength = 100;

    /**
        A file-name stem made from `label`: control characters dropped, path separators, ':' and
        runs of dots turned into '_', leading dots, '~' and blanks removed, trimmed and cut to
        `maxStemLength`; `fallback` when nothing is left.
    */
    juce::String fileStem (const juce::String& label, const juce::String& fallback);

    /** True when the 0-terminated `text` is well-formed UTF-8 (no overlong forms, surrogates or
        values beyond U+10FFFF; JUCE's own check lets overlong forms through). */
    bool isWellFormedUtf8 (const char* text);

    /** The same for the first `size` bytes of `text`, or up to a 0 byte among them. */
    bool isWellFormedUtf8 (const char* text, size_t size);

    /** True when `file` lies directly inside `folder` (compared after joining, as full paths). */
    bool isDirectChild (const juce::File& folder, const juce::File& file);

    /**
        `folder`'s child named `name`, or a default File when the joined result does not lie
        directly inside `folder` (an absolute name, "~", "..", a separator).
    */
    juce::File childFile (const juce::File& folder, const juce::String& name);
} // namespace safePath
} // namespace qora
