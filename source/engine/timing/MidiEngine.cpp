/*
 * Keeps the clock and sample rate given at prepare; process only empties its own output block and
 * leaves the incoming block as it is.
 */
#include "MidiEngine.h"

#include <spdlog/spdlog.h>

namespace qora
{
void MidiEngine::prepare (double newSampleRate, int blockSize, AudioClock* newClock)
{
    clock = newClock;
    sampleRate = newSampleRate;
    spdlog::info ("MidiEngine prepared: {}Hz / {} samples", sampleRate, blockSize);
}

void MidiEngine::process (MidiEventBlock& block, int numSamples) noexcept
{
    (void) block;
    (void) numSamples;
    // A null clock means prepare has not run yet.
    if (clock == nullptr)
        return;
    output.count = 0;
}
} // namespace qora
