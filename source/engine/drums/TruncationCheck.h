#pragma once

#include <juce_core/juce_core.h>

namespace qora
{
/**
    Tells whether a RIFF WAV or an AIFF file ends before the sample data its header announces.
    JUCE's readers pad such files with silence; a drum pad refuses them instead. Files of other
    formats (and RF64) are never reported. Any thread except the audio thread (reads the file).
*/
struct TruncationCheck
{
    static bool isTruncated (const juce::File& file);
};
} // namespace qora
