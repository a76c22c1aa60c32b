// The rule that turns a label into a file name: whatever the label, the files made from it lie
// directly inside their folder, and the stem holds no separator, control character, leading dot
// or "~".

#include "FuzzSupport.h"
#include "engine/shared/FreeFileName.h"
#include "engine/shared/SafePath.h"
#include "engine/slicer/PatternMidiWriter.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qora::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace qora;
    const auto& folder = fuzz::scratchFolder ("names");
    // JUCE's own String construction writes past the end for some malformed UTF-8 (overlong
    // forms among them), so only well-formed text becomes a label here; labels holding other
    // bytes are covered by SafePathTest.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    if (! safePath::isWellFormedUtf8 (bytes.c_str()))
        return 0;
    const juce::String label (juce::CharPointer_UTF8 (bytes.c_str()));

    const auto stem = safePath::fileStem (label, "x");
    if (stem.isEmpty() || stem.length() > safePath::maxStemLength || stem.startsWith (".") || stem.startsWith ("~")
        || stem.containsAnyOf ("/\\:") || stem.contains (".."))
        __builtin_trap();
    for (auto c : stem)
        if (c < 0x20 || c == 0x7f)
            __builtin_trap();

    for (const auto& base : { stem, patternBaseName (label) })
        if (! safePath::isDirectChild (folder, freeChildFile (folder, base, ".mid", "")))
            __builtin_trap();

    const auto child = safePath::childFile (folder, label);
    if (child != juce::File() && ! safePath::isDirectChild (folder, child))
        __builtin_trap();
    return 0;
}
