#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace qora
{
/**
    Spectral-flux onset detector (1024-point Hann FFT, hop 256, median-of-three smoothing,
    mean + sensitivity × deviation threshold, minimum gap). Pure function of its inputs;
    returns ascending frame positions (frame centres) in 0 .. frames - 1.
*/
std::vector<int32_t> detectOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   float sensitivity, float minGapMs);
} // namespace qora
