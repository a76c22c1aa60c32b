#include "SafePath.h"

#include <algorithm>
#include <cstring>

namespace qora::safePath
{
namespace
{
    /** Length of the well-formed UTF-8 sequence at `p` (1..4), or 0 when it is not one
        (overlong forms, surrogates and values beyond U+10FFFF included). Stops at a 0 byte. */
    int sequenceLength (const unsigned char* p)
    {
        const auto b = p[0];
        const auto cont = [p] (int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) { return p[i] >= lo && p[i] <= hi; };
        if (b < 0x80)
            return 1;
        if (b >= 0xC2 && b <= 0xDF)
            return cont (1) ? 2 : 0;
        if (b == 0xE0)
            return cont (1, 0xA0) && cont (2) ? 3 : 0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return cont (1) && cont (2) ? 3 : 0;
        if (b == 0xED)
            return cont (1, 0x80, 0x9F) && cont (2) ? 3 : 0;
        if (b == 0xF0)
            return cont (1, 0x90) && cont (2) && cont (3) ? 4 : 0;
        if (b >= 0xF1 && b <= 0xF3)
            return cont (1) && cont (2) && cont (3) ? 4 : 0;
        if (b == 0xF4)
            return cont (1, 0x80, 0x8F) && cont (2) && cont (3) ? 4 : 0;
        return 0;
    }

    /**
        `text` when its bytes are well-formed UTF-8, else a copy in which every byte that does not
        start a well-formed sequence became '_'. A name read from the file system can hold any
        bytes, and JUCE reads past the end of some malformed ones.
    */
    juce::String validText (const juce::String& text)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
        if (isWellFormedUtf8 (text.toRawUTF8()))
            return text;
        juce::String out;
        for (size_t i = 0; p[i] != 0;)
        {
            const int n = sequenceLength (p + i);
            if (n == 0)
            {
                out += "_";
                ++i;
                continue;
            }
            juce::juce_wchar c = n == 1 ? p[i] : n == 2 ? (p[i] & 0x1F) : n == 3 ? (p[i] & 0x0F) : (p[i] & 0x07);
            for (int k = 1; k < n; ++k)
                c = (c << 6) | (p[i + (size_t) k] & 0x3F);
            out += juce::String::charToString (c);
            i += (size_t) n;
        }
        return out;
    }
} // namespace

bool isWellFormedUtf8 (const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; p[i] != 0;)
    {
        const int n = sequenceLength (p + i);
        if (n == 0)
            return false;
        i += (size_t) n;
    }
    return true;
}

bool isWellFormedUtf8 (const char* text, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < size && p[i] != 0;)
    {
        unsigned char window[4] {}; // a sequence cut off by the end reads as cut off by a 0 byte
        std::memcpy (window, p + i, std::min<size_t> (4, size - i));
        const int n = sequenceLength (window);
        if (n == 0)
            return false;
        i += (size_t) n;
    }
    return true;
}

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
    if (! isWellFormedUtf8 (name.toRawUTF8()))
        return {};
    if (name.isEmpty() || juce::File::isAbsolutePath (name) || name.containsAnyOf ("/\\"))
        return {};
    const auto file = folder.getChildFile (name);
    return isDirectChild (folder, file) ? file : juce::File();
}
} // namespace qora::safePath
