/*
 * Runs an import in two halves: prepareImport loads the file and cuts it into 8 equal slices, and
 * finishImport publishes them and applies the extracted groove. importIntoSlicer simply runs both
 * in that order.
 */
#include "engine/slicer/ImportSequence.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/SlicePlayer.h"

namespace qora
{
bool prepareImport (AudioSlicer& slicer, const juce::File& file, const JobProgress& progress)
{
    if (! slicer.loadFile (file, progress))
        return false;
    slicer.autoSlice (8);
    return true;
}

void finishImport (AudioSlicer& slicer, SlicePlayer& player, GrooveTemplate* groove)
{
    slicer.publishToEngine (player);

    // Reads the onset function the load computed, at whatever originalBpm the slicer holds now.
    const auto extracted = extractGroove (slicer.getOnsetFunction(), slicer.getSampleRate(), slicer.getOriginalBpm());
    // An unusable template leaves the sequencer's offsets as they were, though `groove` still
    // receives it.
    if (extracted.isUsable())
        for (size_t s = 0; s < extracted.offsets.size(); ++s)
            player.sequencer.grooveOffsets[s].store (extracted.offsets[s], std::memory_order_relaxed);

    if (groove != nullptr)
        *groove = extracted;
}

bool importIntoSlicer (AudioSlicer& slicer, SlicePlayer& player, const juce::File& file, GrooveTemplate* groove)
{
    if (! prepareImport (slicer, file))
        return false;
    finishImport (slicer, player, groove);
    return true;
}
} // namespace qora
