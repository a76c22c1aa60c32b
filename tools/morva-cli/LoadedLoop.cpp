/*
 * Helpers shared by the commands that work on one slice or on all slices. fileArgument resolves a
 * command-line path, loadLoop checks --slice, loads the file into an AudioSlicer and optionally
 * cuts it, and sliceIndexArgument checks --index against the slices that cut produced, so it must
 * run after loadLoop. Each helper writes its own message to stderr and returns the exit code to
 * pass on.
 */
#include "LoadedLoop.h"

#include "engine/slicer/AudioSlicer.h"

#include <iostream>

namespace qora::cli
{
juce::File fileArgument (const std::string& path)
{
    // getChildFile keeps an absolute path as given and joins a relative one to the working
    // directory. fromUTF8 keeps non-ASCII names intact.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

int loadLoop (const std::string& command, const std::string& path, const ParsedArgs& parsed, bool slice,
              AudioSlicer& slicer)
{
    SliceMode mode;
    std::string error;
    const auto it = parsed.options.find ("--slice");
    // The mode is parsed before loading, so a bad --slice is a usage error (2) without reading the
    // audio file.
    if (it != parsed.options.end() && ! parseSliceMode (it->second, mode, error))
    {
        std::cerr << "morva-cli " << command << ": " << error << "\n";
        return exitUsage;
    }

    const auto file = fileArgument (path);
    if (! slicer.loadFile (file))
    {
        std::cerr << "morva-cli " << command << ": cannot load '" << file.getFullPathName() << "'\n";
        return exitFailed; // the slicer has logged why
    }
    // A file that loads but holds zero samples is rejected, so later steps never slice or render
    // an empty buffer.
    if (slicer.getSampleBuffer().getNumSamples() == 0)
    {
        std::cerr << "morva-cli " << command << ": '" << file.getFileName() << "' holds no audio\n";
        return exitFailed;
    }
    if (slice)
        applySliceMode (slicer, mode);
    return exitOk;
}

int sliceIndexArgument (const std::string& command, const ParsedArgs& parsed, const AudioSlicer& slicer, int& index)
{
    const auto it = parsed.options.find ("--index");
    // `value` is empty both when --index is absent and when its text is not a whole number, and
    // both cases get the same usage message.
    const auto value = it != parsed.options.end() ? parseInteger (it->second) : std::nullopt;
    if (it == parsed.options.end() || ! value || *value < 0)
    {
        std::cerr << "morva-cli " << command << ": --index needs a slice index (0-based whole number)\n";
        return exitUsage;
    }
    const auto count = (int64_t) slicer.getSlices().size();
    // Out of range is exit 1, not 2, since it depends on the file. For example, with 8 slices,
    // --index 8 prints "out of range (8 slices)".
    if (*value >= count)
    {
        std::cerr << "morva-cli " << command << ": --index " << *value << " is out of range (" << count
                  << " slice" << (count == 1 ? "" : "s") << ")\n";
        return exitFailed;
    }
    index = (int) *value;
    return exitOk;
}
} // namespace qora::cli
