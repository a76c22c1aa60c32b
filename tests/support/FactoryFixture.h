#pragma once

#include "engine/drums/FactoryContent.h"

namespace qora::test
{
/**
    A small stand-in for the factory content, written into `folder`: a kit.json named
    "MORVA - Factory" with sine-burst samples on pads 0 ("Fixture Kick.wav", its record renamed
    "Fixture Kick" with a logarithmic velocity curve), 1 (two variations) and 3, and a 5 s stereo
    loop of eight bursts under the demo loop's file name. Returns where they are.
*/
FactoryContent writeFactoryFixture (const juce::File& folder);
} // namespace qora::test
