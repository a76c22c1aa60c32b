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

/** Host tempo drift up to this many BPM is not worth another pass: the stretched set stays current. */
constexpr double stretchTempoTolerance = 0.1;

/** Slot `slot` of `table` is one a pass stretches: active, with a non-empty range inside the sample. */
bool isStretchable (const SliceTable& table, int slot) noexcept;

/**
    `set` (null: none published) is the pass for `table` at these tempi: made within
    stretchTempoTolerance of `hostBpm` for `originalBpm`, with every stretchable slot of `table`
    made from its current range (a slot whose stretch came out empty counts: it plays
    unstretched either way). A table with nothing to stretch is covered by any set or none.
    Any non-audio thread.
*/
bool stretchCovers (const StretchedSliceSet* set, const SliceTable& table, double hostBpm, double originalBpm) noexcept;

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
