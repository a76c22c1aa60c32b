#include "QoraFonts.h"

#if MORVA_HAS_RESOURCES
 #include "MorvaBinaryData.h"
#endif

namespace qora
{
namespace
{
    juce::Typeface::Ptr makeTypeface ([[maybe_unused]] const char* data, [[maybe_unused]] int size)
    {
        if (data == nullptr || size <= 0)
            return nullptr;
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        // Measuring a glyph here sets up JUCE's glyph bookkeeping before this static is complete,
        // so the static (and its glyphs) goes first at unload and debug builds report no leak.
        if (typeface != nullptr)
            typeface->getStringWidth ("0");
        return typeface;
    }

    // Function-local statics: created once on first use (thread-safe initialisation) and
    // released when the library unloads.
    const juce::Typeface::Ptr& displayTypeface()
    {
#if MORVA_HAS_RESOURCES
        static const juce::Typeface::Ptr typeface =
            makeTypeface (MorvaBinary::BebasNeueRegular_otf, MorvaBinary::BebasNeueRegular_otfSize);
#else
        static const juce::Typeface::Ptr typeface;
#endif
        return typeface;
    }

    const juce::Typeface::Ptr& interfaceTypeface()
    {
#if MORVA_HAS_RESOURCES
        static const juce::Typeface::Ptr typeface =
            makeTypeface (MorvaBinary::LeagueSpartanRegular_otf, MorvaBinary::LeagueSpartanRegular_otfSize);
#else
        static const juce::Typeface::Ptr typeface;
#endif
        return typeface;
    }
} // namespace

juce::Font displayFont (float height)
{
    if (const auto& typeface = displayTypeface())
        return juce::Font (typeface).withHeight (height);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold);
}

juce::Font uiFont (float height)
{
    if (const auto& typeface = interfaceTypeface())
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height, juce::Font::plain);
}

bool embeddedFontsAvailable() { return displayTypeface() != nullptr && interfaceTypeface() != nullptr; }
} // namespace qora
