#include "StretchPass.h"

namespace qora
{
double stretchFactor (double originalBpm, double hostBpm) noexcept
{
    return hostBpm > 0.0 && originalBpm > 0.0 ? originalBpm / hostBpm : 1.0;
}

std::shared_ptr<StretchedSliceSet> stretchTable (const SliceTable& table, double factor,
                                                 const WsolaSettings& settings, const std::vector<float>& window,
                                                 const std::atomic<bool>* cancel)
{
    auto set = std::make_shared<StretchedSliceSet>();
    if (table.source == nullptr)
        return set;
    const auto& sample = *table.source;
    for (int i = 0; i < StretchedSliceSet::numSlots && i < SliceTable::numSlots; ++i)
    {
        const auto& slot = table.slots[(size_t) i];
        const int length = slot.playEnd - slot.playStart;
        if (! slot.active || length <= 0 || slot.playStart < 0 || slot.playEnd > sample.getNumSamples())
            continue;
        auto stretched = stretchRegion (sample, slot.playStart, length, factor, settings, window, cancel);
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return nullptr;
        if (stretched.getNumSamples() <= 0)
            continue;
        set->slots[(size_t) i] = std::make_shared<const juce::AudioBuffer<float>> (std::move (stretched));
        set->origins[(size_t) i] = { table.source, slot.playStart, slot.playEnd, true };
    }
    return set;
}
} // namespace qora
