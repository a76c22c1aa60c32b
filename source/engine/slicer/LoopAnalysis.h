#pragma once

#include "engine/shared/JobProgress.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qora
{
/**
    What one pass over a decoded file learns, and what every later analysis of that file starts
    from: the mono mix, the onset detection function (shared by transient slicing, tempo and
    groove) and the key.
*/
struct LoopAnalysis
{
    std::vector<float> mono;
    OnsetFunction onsets;
    KeyEstimate key;
};

/**
    The pass: mono mix, then the onset detection function and the key side by side (work shared
    by `threads` threads, 1 or 2); without `withKey` the key is left undetected (index -1). Each analysis gives exactly what it gives on its own. False
    when `progress` was cancelled meanwhile (`out` then holds no usable result). Any thread but
    the audio thread; nothing is thrown.
*/
bool analyseLoop (const juce::AudioBuffer<float>& buffer, double sampleRate, LoopAnalysis& out,
                  const JobProgress& progress = {}, int threads = 2, bool withKey = true);
} // namespace qora
