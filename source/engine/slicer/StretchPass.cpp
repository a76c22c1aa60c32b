/*
 * Computes the stretch ratio, decides which slice slots a pass stretches, builds a fresh stretched
 * set for a table and tests whether a published set still fits a table at given tempi.
 * isStretchable is used both by stretchTable and by stretchCovers, so they agree on which slots
 * count. stretchTable records each stretched slot's source and range, and stretchCovers compares
 * those records with the current table.
 */
#include "StretchPass.h"

#include <cmath>

namespace qora
{
double stretchFactor (double originalBpm, double hostBpm) noexcept
{
    // For example, a 90 BPM loop at host 120 gives 0.75. If either tempo is zero or negative, the
    // result is 1.
    return hostBpm > 0.0 && originalBpm > 0.0 ? originalBpm / hostBpm : 1.0;
}

bool isStretchable (const SliceTable& table, int slot) noexcept
{
    // Checking both slot counts keeps the index inside both arrays.
    if (table.source == nullptr || slot < 0 || slot >= SliceTable::numSlots || slot >= StretchedSliceSet::numSlots)
        return false;
    const auto& s = table.slots[(size_t) slot];
    return s.active && s.playEnd > s.playStart && s.playStart >= 0 && s.playEnd <= table.source->getNumSamples();
}

bool stretchCovers (const StretchedSliceSet* set, const SliceTable& table, double hostBpm, double originalBpm) noexcept
{
    bool anyToStretch = false;
    for (int i = 0; i < SliceTable::numSlots; ++i)
    {
        if (! isStretchable (table, i))
            continue;
        anyToStretch = true;
        const auto& slot = table.slots[(size_t) i];
        if (set == nullptr || ! set->origins[(size_t) i].recorded
            || ! set->matches (i, table.source, slot.playStart, slot.playEnd))
            return false;
    }
    // The tempo test runs only when some slot is stretchable; the loop has already returned false
    // for a null set in that case. A set made at 120.05 covers host 120, but the loop tempo must
    // match exactly.
    return ! anyToStretch
           || (std::abs (set->hostBpm - hostBpm) <= stretchTempoTolerance && set->originalBpm == originalBpm);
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
        if (! isStretchable (table, i))
            continue;
        const auto& slot = table.slots[(size_t) i];
        auto stretched = stretchRegion (sample, slot.playStart, slot.playEnd - slot.playStart, factor, settings, window, cancel);
        // This is checked after every slice, so a half-built set is never returned.
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return nullptr;
        // The origin is recorded even when the stretch came out empty, so stretchCovers still
        // counts the slot as served.
        set->origins[(size_t) i] = { table.source, slot.playStart, slot.playEnd, true };
        if (stretched.getNumSamples() > 0)
            set->slots[(size_t) i] = std::make_shared<const juce::AudioBuffer<float>> (std::move (stretched));
    }
    return set;
}
} // namespace qora
