#include "SafePath.h"

namespace qora::safePath
{
juce::String fileStem (const juce::String& label, const juce::String& fallback)
{
    juce::String stem;
    bool lastWasDot = false;
    for (auto c : label)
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
    if (name.isEmpty() || juce::File::isAbsolutePath (name) || name.containsAnyOf ("/\\"))
        return {};
    const auto file = folder.getChildFile (name);
    return isDirectChild (folder, file) ? file : juce::File();
}
} // namespace qora::safePath
