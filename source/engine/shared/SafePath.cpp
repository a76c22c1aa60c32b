#include "SafePath.h"

#include <limits>

namespace qora::safePath
{
namespace
{
    /**
        `text` when it is valid UTF-8, else a copy in which every byte that does not start a
        complete sequence became '_'. A name read from the file system can hold any bytes, and
        walking an invalid juce::String reads past its end.
    */
    juce::String validText (const juce::String& text)
    {
        const char* p = text.toRawUTF8();
        if (juce::CharPointer_UTF8::isValidString (p, std::numeric_limits<int>::max()))
            return text;
        juce::String out;
        for (size_t i = 0; p[i] != 0;)
        {
            const auto lead = (unsigned char) p[i];
            const int n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
            bool complete = n > 0;
            for (int k = 1; complete && k < n; ++k)
                complete = ((unsigned char) p[i + (size_t) k] & 0xc0) == 0x80; // the terminating 0 fails here
            if (complete && juce::CharPointer_UTF8::isValidString (p + i, n))
            {
                out += juce::String::fromUTF8 (p + i, n);
                i += (size_t) n;
            }
            else
            {
                out += "_";
                ++i;
            }
        }
        return out;
    }
} // namespace

juce::String fileStem (const juce::String& label, const juce::String& fallback)
{
    juce::String stem;
    bool lastWasDot = false;
    for (auto c : validText (label))
    {
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            continue; // control characters never reach a file name
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
        if (c == '.')
        {
            if (lastWasDot)
            {
                stem = stem.dropLastCharacters (1) + "_"; // ".." never survives
                lastWasDot = false;
                continue;
            }
            lastWasDot = true;
        }
        else
            lastWasDot = false;
        stem += juce::String::charToString (c);
    }
    // "~" at the start means the home folder to File::getChildFile; a leading dot hides the file.
    stem = stem.trim();
    while (stem.isNotEmpty() && (stem[0] == '.' || stem[0] == '~' || juce::CharacterFunctions::isWhitespace (stem[0])))
        stem = stem.substring (1);
    stem = stem.substring (0, maxStemLength).trimEnd();
    return stem.isEmpty() ? fallback : stem;
}

bool isDirectChild (const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || file == juce::File())
        return false;
    const auto name = file.getFileName();
    return name.isNotEmpty() && name != "." && name != ".."
           && file.getParentDirectory().getFullPathName() == folder.getFullPathName();
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    if (! juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), std::numeric_limits<int>::max()))
        return {};
    if (name.isEmpty() || juce::File::isAbsolutePath (name) || name.containsAnyOf ("/\\"))
        return {};
    const auto file = folder.getChildFile (name);
    return isDirectChild (folder, file) ? file : juce::File();
}
} // namespace qora::safePath
