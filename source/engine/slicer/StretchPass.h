#pragma once

#include "SliceTypes.h"
#include "Wsola.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace qora
{
/** Number of slices that playback (and so stretching) covers. */
inline constexpr int stretchedSlotCount = 16;

/** One pass's results: slot i holds slice i's stretched playable range, or nothing. */
using StretchedBuffers = std::array<std::shared_ptr<const juce::AudioBuffer<float>>, stretchedSlotCount>;

/** originalBpm / hostBpm when both are positive, else 1 (a plain copy). */
double stretchFactor (double originalBpm, double hostBpm) noexcept;

/**
    The work of one BPM SYNC pass: stretches the playable range of each of the first 16 slices
    by `factor`. Slices with an empty range (or a range outside the sample) leave their slot
    empty. Pure function of its inputs, any non-audio thread.
*/
StretchedBuffers stretchSlices (const juce::AudioBuffer<float>& sample, const std::vector<Slice>& slices,
                                double factor, const WsolaSettings& settings, const std::vector<float>& window);
} // namespace qora
