#pragma once

#include "KitScanner.h"

#include <juce_core/juce_core.h>

namespace qora
{
/**
    The factory kit and the demo loop that ship with the plug-in. The build synthesizes both into
    one folder, "MORVA Factory", and installs it in Resources/Kits beside the plug-in binary (the
    first folder the kit library scan looks in).
*/
struct FactoryContent
{
    static constexpr const char* folderName = "MORVA Factory";
    static constexpr const char* loopFileName = "MORVA Demo Loop 96 BPM.wav";
    /** The demo loop's tempo: two bars of 4/4 at 96 BPM. */
    static constexpr double loopBpm = 96.0;

    juce::File kitFile;  // the factory kit's kit.json
    juce::File loopFile; // the demo loop

    /** The kit.json and the demo loop side by side in `folder`. */
    static FactoryContent inFolder (const juce::File& folder)
    {
        return { folder.getChildFile ("kit.json"), folder.getChildFile (loopFileName) };
    }

    /** What the build installed beside the plug-in binary (or the standalone program). */
    static FactoryContent installed()
    {
        return inFolder (KitScanner::standardFolders().front().getChildFile (folderName));
    }
};
} // namespace qora
