#include "engine/slicer/OnsetDetector.h"

#include "engine/slicer/AnalysisSupport.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>

namespace qora
{
namespace
{
constexpr int fftOrder = 10;
constexpr int fftSize = 1 << fftOrder; // 1024
constexpr int hop = 256;
constexpr int bins = fftSize / 2; // 0 .. 511, Nyquist excluded
/** Analysis frames per work item: small enough to balance two threads, large enough that the
    one extra transform each item needs for its predecessor's spectrum costs nothing. */
constexpr int framesPerItem = 128;
/** Magnitudes are compressed as log (1 + compression × |X|) before the flux: quiet hits between
    loud ones (hats between kicks) then rise as clearly as the loud ones. */
constexpr float compression = 100.0f;
/** Picking: the local mean spans this many seconds either side of a frame; the deviation term
    of the threshold is scaled by `deviationShare`. */
constexpr double localMeanSeconds = 0.1;
constexpr double deviationShare = 0.3;
/** Refinement, in samples and envelope blocks (16 samples). */
constexpr int searchReach = 768;   // samples either side of the peak frame's centre
constexpr int riseBlocks = 12;     // a block's rise is measured over the blocks before it
constexpr int backtrackBlocks = 32; // where the preceding minimum is looked for
constexpr float attackShare = 0.05f; // of the rise above that minimum
/** A hit rising at the file's start: its attack is looked for in the first `startPeakSeconds`
    and counts when it starts within `startReach` seconds of the first sample. */
constexpr double startPeakSeconds = 0.02;
constexpr double startReach = 0.005;
/** log (1 + x) for x ≥ 0 to within 2e-5: the exponent of 1 + x, and for its mantissa m in [1, 2)
    the series 2 (t + t³/3 + t⁵/5 + t⁷/7) of t = (m - 1) / (m + 1). About three times faster than
    std::log1p, which the 512 bins of every frame would otherwise spend most of their time in. */
float compressedLog (float x) noexcept
{
    const float y = 1.0f + x;
    const auto bits = std::bit_cast<uint32_t> (y);
    const int exponent = (int) ((bits >> 23) & 255u) - 127;
    const float m = std::bit_cast<float> ((bits & 0x7FFFFFu) | 0x3F800000u);
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    return (float) exponent * 0.69314718f + 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f))));
}

float median3 (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

/**
    Compressed magnitudes of bins 0 .. 511 of the Hann-windowed frames starting at `startA` and
    `startB`, from one complex transform: frame A as the real part, frame B as the imaginary
    part, separated by the transform's symmetry (A[k] = (Z[k] + conj Z[N-k]) / 2, B[k] =
    (Z[k] - conj Z[N-k]) / 2i). Half the transforms of one frame at a time. The transform runs out
    of place: the FFT engine does not support sharing input and output.
*/
void pairMagnitudes (const float* mono, int startA, int startB, std::vector<std::complex<float>>& work,
                     std::vector<std::complex<float>>& spectrum, float* magnitudesA, float* magnitudesB)
{
    const auto& window = analysis::sharedHannWindow (fftOrder);
    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = { mono[startA + i] * window[(size_t) i], mono[startB + i] * window[(size_t) i] };
    analysis::sharedFft (fftOrder).perform (work.data(), spectrum.data(), false);
    for (int k = 0; k < bins; ++k)
    {
        const auto z = spectrum[(size_t) k];
        const auto mirrored = std::conj (spectrum[(size_t) ((fftSize - k) % fftSize)]);
        const auto a = 0.5f * (z + mirrored);
        const auto b = 0.5f * (z - mirrored); // B[k] times i: the same magnitude
        magnitudesA[k] = compressedLog (compression * std::sqrt (a.real() * a.real() + a.imag() * a.imag()));
        magnitudesB[k] = compressedLog (compression * std::sqrt (b.real() * b.real() + b.imag() * b.imag()));
    }
}

/** Sum of the rises of every bin of `magnitudes` over `previous`. */
float fluxOf (const float* magnitudes, const float* previous)
{
    float frameFlux = 0.0f;
    for (int k = 0; k < bins; ++k)
    {
        const float d = magnitudes[k] - previous[k];
        if (d > 0.0f)
            frameFlux += d;
    }
    return frameFlux;
}

/** Spectral flux of analysis frames [first, last): the rise of every bin over the frame before.
    Frames go through the transform two at a time, paired the same way whatever the threads. */
void fluxOfFrames (const float* mono, int first, int last, float* flux)
{
    std::vector<std::complex<float>> work ((size_t) fftSize), spectrum ((size_t) fftSize);
    std::vector<float> prev ((size_t) bins, 0.0f), a ((size_t) bins), b ((size_t) bins);
    int f = first;
    if (first > 0)
    {
        // The frame before the first one, with the first one.
        pairMagnitudes (mono, (first - 1) * hop, first * hop, work, spectrum, prev.data(), a.data());
        flux[first] = fluxOf (a.data(), prev.data());
        std::swap (prev, a);
        ++f;
    }
    for (; f < last; f += 2)
    {
        const int second = std::min (f + 1, last - 1);
        pairMagnitudes (mono, f * hop, second * hop, work, spectrum, a.data(), b.data());
        flux[f] = fluxOf (a.data(), prev.data());
        if (second == f)
        {
            std::swap (prev, a);
            break;
        }
        flux[second] = fluxOf (b.data(), a.data());
        std::swap (prev, b);
    }
}

/** Energy of the first difference of `mono` per block of OnsetFunction::envelopeHop samples. */
std::vector<float> attackEnvelope (const float* mono, int32_t frames)
{
    constexpr int blockSize = OnsetFunction::envelopeHop;
    std::vector<float> envelope ((size_t) (frames / blockSize));
    float previous = 0.0f;
    for (size_t b = 0; b < envelope.size(); ++b)
    {
        const float* x = mono + b * (size_t) blockSize;
        float energy = 0.0f;
        for (int i = 0; i < blockSize; ++i)
        {
            const float d = x[i] - previous;
            energy += d * d;
            previous = x[i];
        }
        envelope[b] = energy;
    }
    return envelope;
}

/** The block where the attack of the hit within envelope blocks [lo, hi] starts (see pickOnsets). */
int attackStartBlock (const std::vector<float>& envelope, int lo, int hi)
{
    // The hit: the block rising most over the lowest of the blocks before it.
    int peak = lo;
    float bestRise = -1.0f;
    for (int b = lo; b <= hi; ++b)
    {
        const auto before = envelope.begin() + b;
        const float floorBefore = *std::min_element (before - std::min (b, riseBlocks), before);
        const float rise = envelope[(size_t) b] - floorBefore;
        if (rise > bestRise)
        {
            bestRise = rise;
            peak = b;
        }
    }

    // Back to the latest lowest block before it, then forward to where the rise begins.
    int low = peak;
    for (int b = peak - 1; b >= std::max (0, peak - backtrackBlocks); --b)
        if (envelope[(size_t) b] < envelope[(size_t) low])
            low = b;
    const float floorLevel = envelope[(size_t) low];
    const float level = floorLevel + attackShare * (envelope[(size_t) peak] - floorLevel);
    int start = low;
    while (start < peak && envelope[(size_t) start] <= level)
        ++start;
    return start;
}

/** The start of the attack that analysis frame `frame` detected (see pickOnsets). */
int64_t attackStart (const std::vector<float>& envelope, int frame)
{
    constexpr int blockSize = OnsetFunction::envelopeHop;
    const int64_t centre = (int64_t) frame * hop + fftSize / 2;
    const int blocks = (int) envelope.size();
    const int lo = (int) std::max<int64_t> (1, (centre - searchReach) / blockSize);
    const int hi = (int) std::min<int64_t> (blocks - 1, (centre + searchReach) / blockSize);
    if (hi < lo)
        return centre;
    return (int64_t) attackStartBlock (envelope, lo, hi) * blockSize;
}

/**
    The rise of the file's first samples over what precedes them when the file plays as a loop:
    the flux of its first 1024 samples over its last 1024, each windowed flat near the loop
    point (after a 32-sample rise from it) and by half a Hann window away from it, so neither
    frame straddles the join (where a sound cut short at the end and another ringing in at the
    start would meet as a click) and both weigh the samples near it fully. A loop cut on a downbeat starts
    with a hit that no frame of the file alone sees rise; a sound that rings across the loop's
    end into its start does not rise.
*/
float riseAtTheStart (const float* mono, int32_t frames)
{
    const auto& window = analysis::sharedHannWindow (fftOrder);
    std::vector<std::complex<float>> work ((size_t) fftSize), spectrum ((size_t) fftSize);
    const float* end = mono + frames - fftSize;
    // A frame cut off sharply at the loop point would spread its edge's value over every bin.
    constexpr int edge = 32;
    const auto weight = [&] (int i) {
        if (i < edge)
            return 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) edge));
        return i < fftSize / 2 ? 1.0f : window[(size_t) i];
    };
    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = { mono[i] * weight (i), end[i] * weight (fftSize - 1 - i) };
    analysis::sharedFft (fftOrder).perform (work.data(), spectrum.data(), false);
    float rise = 0.0f;
    for (int k = 0; k < bins; ++k)
    {
        const auto z = spectrum[(size_t) k];
        const auto mirrored = std::conj (spectrum[(size_t) ((fftSize - k) % fftSize)]);
        const float a = std::abs (0.5f * (z + mirrored)), b = std::abs (0.5f * (z - mirrored));
        rise += std::max (0.0f, compressedLog (compression * a) - compressedLog (compression * b));
    }
    return rise;
}

/**
    Where a hit that rises at the file's start (function.startRise) has its attack: the attack
    search of any hit over the envelope of the file's end followed by its first 20 ms, when it
    finds a start within `startReach` seconds of the first sample; else the first sample (the
    rise is there, but a sound ringing over from the end, or hats, hide the attack's shape).
*/
int64_t attackAtTheStart (const OnsetFunction& function, double sampleRate)
{
    constexpr int blockSize = OnsetFunction::envelopeHop;
    const auto& envelope = function.attackEnvelope;
    const int blocks = (int) envelope.size();
    const int before = riseBlocks + backtrackBlocks;
    const int after = std::min (blocks - before, (int) std::ceil (startPeakSeconds * sampleRate / blockSize));
    if (after <= 0)
        return 0;
    std::vector<float> wrapped (envelope.end() - before, envelope.end());
    wrapped.insert (wrapped.end(), envelope.begin(), envelope.begin() + after);
    const int start = attackStartBlock (wrapped, before, before + after - 1) - before;
    return start >= 0 && (double) start * blockSize <= startReach * sampleRate ? (int64_t) start * blockSize : 0;
}
} // namespace

bool computeOnsetFunction (const float* mono, int32_t frames, OnsetFunction& out, const JobProgress& progress,
                           int threads, const std::function<void()>& alongside)
{
    out = OnsetFunction {};
    out.frames = std::max (frames, (int32_t) 0);
    const int n = mono != nullptr && frames >= fftSize ? (frames - fftSize) / hop + 1 : 0;

    // Every full frame, hop 256; the items are independent, so two threads may share them.
    // Item 0 is the other analysis (the longest item goes first).
    std::vector<float> flux ((size_t) n);
    const int extra = alongside != nullptr ? 1 : 0;
    const int items = (n + framesPerItem - 1) / framesPerItem + extra;
    std::atomic<int> itemsDone { 0 };
    analysis::runShared (items, threads, [&] (int item) {
        if (item < extra)
        {
            alongside();
            return;
        }
        if (progress.cancelled())
            return;
        const int first = (item - extra) * framesPerItem;
        fluxOfFrames (mono, first, std::min (n, first + framesPerItem), flux.data());
        progress.report ((float) (itemsDone.fetch_add (1) + 1) / (float) (items - extra));
    });
    if (progress.cancelled())
        return false;
    if (n == 0)
        return true;
    out.attackEnvelope = attackEnvelope (mono, frames);
    if (frames >= 2 * fftSize)
        out.startRise = riseAtTheStart (mono, frames);

    out.smoothed = flux;
    for (int i = 1; i + 1 < n; ++i)
        out.smoothed[(size_t) i] = median3 (flux[(size_t) i - 1], flux[(size_t) i], flux[(size_t) i + 1]);

    double sum = 0.0, sumSquares = 0.0;
    for (const float v : out.smoothed)
    {
        sum += (double) v;
        sumSquares += (double) v * (double) v;
    }
    out.mean = sum / (double) n;
    out.variance = std::max (0.0, sumSquares / (double) n - out.mean * out.mean);
    return true;
}

std::vector<int32_t> pickOnsets (const OnsetFunction& function, double sampleRate, float sensitivity, float minGapMs)
{
    std::vector<int32_t> onsets;
    const auto& smooth = function.smoothed;
    const int n = (int) smooth.size();
    if (n == 0 || function.frames <= 0 || ! analysis::isValidRate (sampleRate))
        return onsets;

    // Threshold of frame j: mean of the frames within localMeanSeconds either side, plus the
    // sensitivity's share of the deviation over the whole file.
    const double deviationTerm = (double) sensitivity * deviationShare * std::sqrt (function.variance);
    const int reach = std::max (1, (int) (localMeanSeconds * sampleRate / hop));
    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) smooth[(size_t) i];

    const float gapFrames = minGapMs * (float) sampleRate * 3.90625e-6f;
    const int gap = std::max (1, (int) gapFrames);

    int last = -gap;
    for (int j = 1; j + 1 < n; ++j)
    {
        const float v = smooth[(size_t) j];
        if (v < smooth[(size_t) j - 1] || v < smooth[(size_t) j + 1] || j - last < gap)
            continue;
        const int from = std::max (0, j - reach), to = std::min (n, j + reach + 1);
        const double threshold = (prefix[(size_t) to] - prefix[(size_t) from]) / (double) (to - from) + deviationTerm;
        if ((double) v > threshold)
        {
            last = j;
            const int64_t position = function.attackEnvelope.empty() ? (int64_t) (j + 2) * hop
                                                                     : attackStart (function.attackEnvelope, j);
            onsets.push_back ((int32_t) std::clamp<int64_t> (position, 0, function.frames - 1));
        }
    }
    // Two peaks can find the same attack; positions stay ascending and distinct.
    std::sort (onsets.begin(), onsets.end());
    onsets.erase (std::unique (onsets.begin(), onsets.end()), onsets.end());

    // A loop cut on its downbeat starts with a hit that no frame of the file sees rise: the rise
    // over the file's end decides, against the threshold of the frames around the start (and
    // above the second frame's own, which holds a hit a little after the start). Being the
    // earliest, it wins over onsets within the gap after it.
    if (function.startRise > 0.0f && ! function.attackEnvelope.empty())
    {
        const int to = std::min (n, reach + 1);
        const double threshold = prefix[(size_t) to] / (double) to + deviationTerm;
        if ((double) function.startRise > threshold && function.startRise >= smooth[(size_t) std::min (1, n - 1)])
        {
            const auto first = attackAtTheStart (function, sampleRate);
            const auto gapSamples = (int64_t) gap * hop;
            onsets.erase (onsets.begin(), std::find_if (onsets.begin(), onsets.end(),
                                                         [&] (int32_t o) { return o - first >= gapSamples; }));
            onsets.insert (onsets.begin(), (int32_t) std::min<int64_t> (first, function.frames - 1));
        }
    }
    return onsets;
}

std::vector<float> onsetStrengths (const OnsetFunction& function, const std::vector<int32_t>& onsets)
{
    std::vector<float> strengths;
    strengths.reserve (onsets.size());
    const int n = (int) function.smoothed.size();
    for (const auto p : onsets)
    {
        // Frame j's centre is j × 256 + 512.
        const int first = std::max (0, (int) (((int64_t) p - 256 - fftSize / 2 + hop - 1) / hop));
        const int last = std::min (n - 1, (int) (((int64_t) p + 768 - fftSize / 2) / hop));
        float strength = 0.0f;
        for (int j = first; j <= last; ++j)
            strength = std::max (strength, function.smoothed[(size_t) j]);
        strengths.push_back (strength);
    }
    return strengths;
}

std::vector<int32_t> detectOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity,
                                   float minGapMs)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return {};
    const auto mono = analysis::monoMix (buffer);
    OnsetFunction function;
    computeOnsetFunction (mono.data(), (int32_t) mono.size(), function);
    return pickOnsets (function, sampleRate, sensitivity, minGapMs);
}
} // namespace qora
