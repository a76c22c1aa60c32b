#pragma once

#include "engine/slicer/SlicePlayer.h"

#include <algorithm>
#include <cmath>

namespace qora::test
{
/**
    Audio thread, straight after `player.render (buffer, numSamples)`: the most that the last
    rendered sample of output channel `channel` can hold. Each sounding voice adds its current
    gain for that side times its envelope times at most the loudest sample it can read (its
    range and the frame after it); a voice that stopped during the block adds nothing to the last sample. With material
    of one level throughout (a constant, as the stress tests use) a correct player reaches this
    ceiling wherever no fade acts, so a voice mixed in twice, a gain applied twice or a stopped
    voice still sounding goes over it.
*/
inline float lastSampleCeiling (const SlicePlayer& player, int channel)
{
    double ceiling = 0.0;
    for (int v = 0; v < SlicePlayer::numVoices; ++v)
    {
        const auto& voice = player.voice (v);
        if (! voice.active || voice.source == nullptr)
            continue;
        const auto& source = *voice.source;
        // Reading between two frames, the last frame of the range leans on the one after it.
        const int from = std::clamp (voice.start, 0, source.getNumSamples());
        const int to = std::clamp (voice.end + 1, from, source.getNumSamples());
        const int sourceChannel = std::min (channel, source.getNumChannels() - 1);
        const float loudest = source.getMagnitude (sourceChannel, from, to - from);
        ceiling += std::abs (channel == 0 ? voice.gainLeft : voice.gainRight) * voice.envelope * loudest;
    }
    return (float) ceiling;
}

/** Whether the last of `numSamples` rendered samples of every channel of `buffer` stays within its ceiling. */
inline bool lastSampleWithinCeiling (const SlicePlayer& player, const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (std::abs (buffer.getSample (c, numSamples - 1)) > lastSampleCeiling (player, c) * 1.001f + 1e-6f)
            return false;
    return true;
}
} // namespace qora::test
