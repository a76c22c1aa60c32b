#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qora
{
/** The display typeface (Bebas Neue) at the given height; the default sans-serif font in bold
    when the embedded font cannot be turned into a typeface. Message thread (the typeface itself
    is created once, thread-safely, on first use from any thread). */
juce::Font displayFont (float height);

/** The interface typeface (League Spartan) at the given height; the default font, plain, when
    the embedded font cannot be turned into a typeface. */
juce::Font uiFont (float height);

/** True when the embedded typefaces were created (false only in a build without resources). */
bool embeddedFontsAvailable();
} // namespace qora
