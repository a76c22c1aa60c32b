/*
 * Returns the two images compiled in as binary resources, loaded through JUCE's image cache, or
 * invalid images when the build has none.
 */
#include "EmbeddedImages.h"

#if MORVA_HAS_RESOURCES
 #include "MorvaBinaryData.h"
#endif

namespace qora
{
juce::Image logoImage()
{
#if MORVA_HAS_RESOURCES
    return juce::ImageCache::getFromMemory (MorvaBinary::QORA_logo_small_png, MorvaBinary::QORA_logo_small_pngSize);
#else
    return {};
#endif
}

juce::Image aboutBackgroundImage()
{
#if MORVA_HAS_RESOURCES
    return juce::ImageCache::getFromMemory (MorvaBinary::about_bg_png, MorvaBinary::about_bg_pngSize);
#else
    return {};
#endif
}
} // namespace qora
