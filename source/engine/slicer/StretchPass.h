#pragma once

#include "SliceTable.h"
#include "StretchedSliceSet.h"
#include "Wsola.h"

#include <memory>
#include <vector>

namespace qora
{
/** originalBpm / hostBpm when both are positive, else 1 (a plain copy). */
double stretchFactor (double originalBpm, double hostBpm) noexcept;

/**
    The work of one BPM SYNC pass: a fresh set in which slot i holds the playable range of
    active slot i of `table` stretched by `factor` (stretchRegion), with the range it came from
    recorded so that playback never uses it for another slice. Inactive slots, slots without a
    sample and ranges outside the sample stay empty (not ready). Null when `cancel` was raised
    during the pass (it is polled inside every slice's stretch).
    Pure function of its inputs, any non-audio thread.
*/
std::shared_ptr<StretchedSliceSet> stretchTable (const SliceTable& table, double factor,
                                                 const WsolaSettings& settings, const std::vector<float>& window,
                                                 const std::atomic<bool>* cancel = nullptr);
} // namespace qora
