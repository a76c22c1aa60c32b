#pragma once

// Loading and slicing shared by the commands that work on one slice or all slices of a file.

#include "CliCommon.h"

#include <juce_core/juce_core.h>

#include <string>

namespace qora
{
class AudioSlicer;
}

namespace qora::cli
{
/** A path from the command line, relative to the working directory. */
juce::File fileArgument (const std::string& path);

/**
    Loads `path` into `slicer` (messages on stderr prefixed with "morva-cli COMMAND: ") and, when
    `slice` is set, cuts it with the --slice MODE of `parsed` (default auto:8, as an import).
    Returns exitOk on success, else the exit code to return.
*/
int loadLoop (const std::string& command, const std::string& path, const ParsedArgs& parsed, bool slice,
              AudioSlicer& slicer);

/** Reads --index I (0-based) and checks it against the slicer's slices; exitOk or an exit code. */
int sliceIndexArgument (const std::string& command, const ParsedArgs& parsed, const AudioSlicer& slicer, int& index);
} // namespace qora::cli
