#include "engine/slicer/ImportSequence.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/SlicePlayer.h"

namespace qora
{
bool importIntoSlicer (AudioSlicer& slicer, SlicePlayer& player, const juce::File& file, GrooveTemplate* groove)
{
    if (! slicer.loadFile (file))
        return false;

    slicer.autoSlice (8);
    slicer.publishToEngine (player);

    const auto extracted = extractGroove (slicer.getOnsetFunction(), slicer.getSampleRate(), slicer.getOriginalBpm());
    if (extracted.isUsable())
        for (size_t s = 0; s < extracted.offsets.size(); ++s)
            player.sequencer.grooveOffsets[s].store (extracted.offsets[s], std::memory_order_relaxed);

    if (groove != nullptr)
        *groove = extracted;
    return true;
}
} // namespace qora
