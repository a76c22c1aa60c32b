#pragma once

#include <juce_core/juce_core.h>

namespace qora::product
{
/** Pad i and slice i answer MIDI note firstNote + i (and slice i also secondSliceNote + i). */
constexpr int firstNote = 36;
constexpr int secondSliceNote = 60;

/** Kits installed beside the plug-in's binary, as the build puts the factory kit there. */
inline juce::File bundledKits()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Resources").getChildFile ("Kits");
}

/** The user's kit library: where kits are saved and imported, and where the scan looks first. */
inline juce::File kitLibrary (juce::File::SpecialLocationType where = juce::File::userDocumentsDirectory)
{
    return juce::File::getSpecialLocation (where).getChildFile ("QORA").getChildFile ("Kits");
}
} // namespace qora::product
