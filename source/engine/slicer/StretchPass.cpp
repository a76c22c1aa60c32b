#include "StretchPass.h"

#include <algorithm>

namespace qora
{
double stretchFactor (double originalBpm, double hostBpm) noexcept
{
    return hostBpm > 0.0 && originalBpm > 0.0 ? originalBpm / hostBpm : 1.0;
}

StretchedBuffers stretchSlices (const juce::AudioBuffer<float>& sample, const std::vector<Slice>& slices,
                                double factor, const WsolaSettings& settings, const std::vector<float>& window)
{
    StretchedBuffers result;
    const int count = std::min ((int) slices.size(), stretchedSlotCount);
    for (int i = 0; i < count; ++i)
    {
        const auto& slice = slices[(size_t) i];
        const int start = slice.playStart();
        const int length = slice.playEnd() - start;
        if (length <= 0)
            continue;
        auto stretched = stretchRegion (sample, start, length, factor, settings, window);
        if (stretched.getNumSamples() > 0)
            result[(size_t) i] = std::make_shared<const juce::AudioBuffer<float>> (std::move (stretched));
    }
    return result;
}
} // namespace qora
