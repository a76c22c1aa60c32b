#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qora
{
/** "QORA_logo_small.png" and "about_bg.png" as compiled into the plug-in (cached by JUCE's image
    cache); invalid images in a build without resources. Message thread. */
juce::Image logoImage();
juce::Image aboutBackgroundImage();
} // namespace qora
