#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace qora
{
/** Settings of the WSOLA stretcher (frame size N, synthesis hop Hs, search tolerance Δ). */
struct WsolaSettings
{
    int frameSize = 2048;
    int synthesisHop = 512;
    int tolerance = 512;
};

/** Stretch factors closer to 1 than this are plain copies. */
inline constexpr double wsolaBypassThreshold = 0.002;
inline constexpr double wsolaMinFactor = 0.25;
inline constexpr double wsolaMaxFactor = 4.0;

/** A symmetric Hann window of n points: w[i] = 0.5 × (1 − cos(2π i / (n − 1))). */
std::vector<float> makeHannWindow (int n);

/**
    Time-stretches one channel of n samples by `factor` (output length max(1, round(factor × n)))
    without changing its pitch: waveform-similarity overlap-add with frames of N samples every Hs
    output samples, each analysis frame searched within ±Δ of its nominal position (coarse every
    4 samples, then every sample within ±4 of the coarse winner) for the best match with the
    frame used before, scored by correlation over the candidate's energy root (so loudness does
    not win a match).

    `window` is a Hann window of `settings.frameSize` points, computed once by the caller.

    Unlike a plain frame loop, the output is covered to its last sample: after the last whole
    frame, frames continue with the analysis position held at the end of the input, and the
    overlap-add normalisation keeps the level. Inputs shorter than four frames are stretched
    with frames of a quarter of their length (hop and Δ scaled alike), so a short hit is read
    front to back, and their level is then matched, window by window, to the input's level
    profile scaled in time; nothing outside x[0 .. n−1] is ever read.

    `cancel`, when given, is polled before every frame (well under a millisecond of work apart);
    once it is true the stretch stops and returns an empty vector.

    Pure function, any thread.
*/
std::vector<float> wsola (const float* x, int n, double factor, const WsolaSettings& settings,
                          const std::vector<float>& window, const std::atomic<bool>* cancel = nullptr);

/**
    Stretches frames start .. start + length − 1 of every channel of `source` by `factor`.
    |factor − 1| < 0.002 gives an exact copy (length frames); otherwise the factor is clamped to
    0.25 .. 4 and every channel is stretched to max(1, round(factor × length)) frames with the
    same frames, chosen on the sum of the channels, so the channels stay aligned. A range of
    four frames or more is first cut at its clear attacks (sharp rises of the sum's energy);
    each piece is stretched on its own and laid at its attack's scaled time, which its first
    frame lays down unchanged, so hits land where the new tempo puts them instead of up to a
    hop early or late, and are not echoed by overlapping frames. Each piece's treble keeps the
    input's level profile scaled in time (frames of decaying noise that do not match lose
    treble where others do not, and the swell back is heard as a hit again).
    A range that does not lie inside the source is cut to the part that does (an empty range
    gives an empty buffer). A raised `cancel` also gives an empty buffer. With `threads` 2 the
    pieces are shared with a second thread started for the call (the result is the same). Pure
    function, any thread.
*/
juce::AudioBuffer<float> stretchRegion (const juce::AudioBuffer<float>& source, int start, int length,
                                        double factor, const WsolaSettings& settings,
                                        const std::vector<float>& window,
                                        const std::atomic<bool>* cancel = nullptr, int threads = 1);
} // namespace qora
