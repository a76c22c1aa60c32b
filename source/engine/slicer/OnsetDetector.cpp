#include "engine/slicer/OnsetDetector.h"

#include "engine/slicer/AnalysisSupport.h"

#include <algorithm>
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

float median3 (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

/** Magnitudes of bins 0 .. 511 of the Hann-windowed frame starting at `start`. */
void frameMagnitudes (const float* mono, int start, std::vector<std::complex<float>>& work, float* magnitudes)
{
    const auto& window = analysis::sharedHannWindow (fftOrder);
    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = { mono[start + i] * window[(size_t) i], 0.0f };
    analysis::sharedFft (fftOrder).perform (work.data(), work.data(), false);
    for (int k = 0; k < bins; ++k)
    {
        const float re = work[(size_t) k].real();
        const float im = work[(size_t) k].imag();
        magnitudes[k] = std::sqrt (re * re + im * im);
    }
}

/** Spectral flux of analysis frames [first, last): the rise of every bin over the frame before. */
void fluxOfFrames (const float* mono, int first, int last, float* flux)
{
    std::vector<std::complex<float>> work ((size_t) fftSize);
    std::vector<float> prev ((size_t) bins, 0.0f), mag ((size_t) bins);
    if (first > 0)
        frameMagnitudes (mono, (first - 1) * hop, work, prev.data());
    for (int f = first; f < last; ++f)
    {
        frameMagnitudes (mono, f * hop, work, mag.data());
        float frameFlux = 0.0f;
        for (int k = 0; k < bins; ++k)
        {
            const float d = mag[(size_t) k] - prev[(size_t) k];
            if (d > 0.0f)
                frameFlux += d;
        }
        flux[f] = frameFlux;
        std::swap (prev, mag);
    }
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
    if (n == 0 || function.frames <= 0)
        return onsets;

    const float threshold = (float) (function.mean + (double) sensitivity * std::sqrt (function.variance));
    const float gapFrames = minGapMs * (float) sampleRate * 3.90625e-6f;
    const int gap = std::max (1, (int) gapFrames);

    int last = -gap;
    for (int j = 1; j + 1 < n; ++j)
    {
        const float v = smooth[(size_t) j];
        if (v > threshold && v >= smooth[(size_t) j - 1] && v >= smooth[(size_t) j + 1] && j - last >= gap)
        {
            last = j;
            const int64_t position = (int64_t) (j + 2) * hop;
            onsets.push_back ((int32_t) std::clamp<int64_t> (position, 0, function.frames - 1));
        }
    }
    return onsets;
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
