#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <vector>

namespace qora::analysis
{
/** Samples from files can hold NaN or infinity; the analyses treat such samples as silence. */
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

/** True for a usable sample rate (finite and positive). */
inline bool isValidRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

/**
    The mono mix every analysis reads: the channels summed in double, non-finite samples as
    silence, scaled by 1 / channels and rounded to float once. Empty for an empty buffer.
*/
std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer);
/** The same for frames [start, start + count) of the buffer (the caller keeps them in range). */
void monoMix (const juce::AudioBuffer<float>& buffer, int start, int count, float* out);

/**
    FFT engines and Hann windows shared by the analyses: built once per size for the whole
    process (orders 10 and 12 are the ones in use) and used read-only from any thread.
*/
const juce::dsp::FFT& sharedFft (int order);
const std::vector<float>& sharedHannWindow (int order);

/**
    Runs `work (index)` for index 0 .. count - 1, on the calling thread and, when `threads` is 2
    and a thread can be started, on one helper as well; each index runs once. Returns when all
    have run. Nothing is thrown to the caller: a work item must not throw.
*/
void runShared (int count, int threads, const std::function<void (int)>& work);
} // namespace qora::analysis
