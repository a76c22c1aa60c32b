#include "Wsola.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qora
{
namespace
{
/**
    Dot product over 16 independent lanes, summed in a fixed order at the end. Each lane is a
    plain multiply-add, so the vector and the scalar versions give bit-identical results; the
    AVX2 clone only runs it wider. This is where a stretch pass spends nearly all its time.
*/
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
__attribute__ ((target_clones ("avx2", "default")))
#endif
float dotProduct (const float* a, const float* b, int n) noexcept
{
    constexpr int lanes = 16;
    float acc[lanes] = {};
    const int whole = n - n % lanes;
    for (int i = 0; i < whole; i += lanes)
        for (int j = 0; j < lanes; ++j)
            acc[j] += a[i + j] * b[i + j];
    for (int i = whole; i < n; ++i)
        acc[i - whole] += a[i] * b[i];

    float sum = 0.0f;
    for (int j = 0; j < lanes; ++j)
        sum += acc[j];
    return sum;
}

int roundedLength (double factor, int n) noexcept
{
    return std::max (1, (int) std::llround (factor * (double) n));
}

/** Inputs shorter than this are too short for any frame; they are resampled linearly. */
constexpr int minFramedInput = 64;

/** Linear-interpolation time scaling for tiny inputs (a millisecond or two: no audible pitch). */
std::vector<float> interpolateTiny (const float* x, int n, int outLen)
{
    std::vector<float> out ((size_t) outLen, 0.0f);
    if (n <= 0)
        return out;
    if (n == 1 || outLen == 1)
    {
        std::fill (out.begin(), out.end(), x[0]);
        return out;
    }
    const double step = (double) (n - 1) / (double) (outLen - 1);
    for (int j = 0; j < outLen; ++j)
    {
        const double pos = j * step;
        const int i = std::min ((int) pos, n - 1);
        const int i1 = std::min (i + 1, n - 1);
        out[(size_t) j] = x[i] + (x[i1] - x[i]) * (float) (pos - i);
    }
    return out;
}
} // namespace

std::vector<float> makeHannWindow (int n)
{
    std::vector<float> w ((size_t) std::max (0, n), 0.0f);
    if (n == 1)
        w[0] = 1.0f;
    for (int i = 0; n > 1 && i < n; ++i)
        w[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1))));
    return w;
}

std::vector<float> wsola (const float* x, int n, double factor, const WsolaSettings& settings,
                          const std::vector<float>& window, const std::atomic<bool>* cancel)
{
    const int outLen = roundedLength (factor, std::max (0, n));
    if (x == nullptr || n <= 0)
        return std::vector<float> ((size_t) outLen, 0.0f);
    if (n < minFramedInput || settings.frameSize < 2 || settings.synthesisHop < 1)
        return interpolateTiny (x, n, outLen);

    // A range shorter than one frame is stretched with a frame of half its length (hop and
    // tolerance scaled alike), so the analysis can still move through the range and every
    // read stays inside it. Full-size ranges use the settings as they are.
    int frame = settings.frameSize;
    int hop = settings.synthesisHop;
    int tolerance = std::max (0, settings.tolerance);
    std::vector<float> ownWindow;
    const std::vector<float>* w = &window;
    if (n < frame)
    {
        const double scale = (double) (n / 2) / (double) frame;
        frame = n / 2;
        hop = std::max (1, (int) std::lround (settings.synthesisHop * scale));
        tolerance = std::max (0, (int) std::lround (tolerance * scale));
    }
    if ((int) window.size() != frame)
    {
        ownWindow = makeHannWindow (frame);
        w = &ownWindow;
    }

    std::vector<float> out ((size_t) outLen, 0.0f);
    std::vector<float> norm ((size_t) outLen, 0.0f);

    const double analysisHop = (double) hop / factor;
    const int maxStart = n - frame; // >= 0 here
    double a = 0.0;
    int previous = 0; // start of the frame used last

    for (int u = 0; u < outLen; u += hop)
    {
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return {}; // one relaxed load per frame: nothing beside the frame's search
        int e = std::clamp ((int) std::lround (a), 0, maxStart);

        if (u > 0)
        {
            const int lo = std::max (e - tolerance, 0);
            const int hi = std::min (e + tolerance, maxStart);
            // The template is the natural continuation of the frame used last (the input
            // that follows it by one synthesis hop), so the chosen frame continues the
            // waveform already laid down in phase. Near the end of the input it is shorter
            // than a frame (it never reaches past x[n − 1]); candidates are compared over the
            // same length.
            const int templStart = std::min (previous + hop, n - 1);
            const int templLength = std::min (frame, n - templStart);
            const float* templ = x + templStart;

            int best = lo;
            float bestScore = -std::numeric_limits<float>::infinity();
            for (int c = lo; c <= hi; c += 4)
            {
                const float score = dotProduct (templ, x + c, templLength);
                if (score > bestScore)
                {
                    bestScore = score;
                    best = c;
                }
            }
            const int coarseBest = best;
            for (int c = std::max (lo, coarseBest - 4); c <= std::min (hi, coarseBest + 4); ++c)
            {
                if ((c - lo) % 4 == 0)
                    continue; // a coarse candidate: its score cannot beat the coarse winner
                const float score = dotProduct (templ, x + c, templLength);
                if (score > bestScore)
                {
                    bestScore = score;
                    best = c;
                }
            }
            e = best;
        }

        const int count = std::min (frame, outLen - u);
        const float* src = x + e;
        float* dst = out.data() + u;
        float* nrm = norm.data() + u;
        for (int k = 0; k < count; ++k)
        {
            dst[k] += (*w)[(size_t) k] * src[k];
            nrm[k] += (*w)[(size_t) k];
        }

        previous = e;
        a += analysisHop;
    }

    for (size_t i = 0; i < out.size(); ++i)
        if (norm[i] > 1e-6f)
            out[i] /= norm[i];
    return out;
}

juce::AudioBuffer<float> stretchRegion (const juce::AudioBuffer<float>& source, int start, int length,
                                        double factor, const WsolaSettings& settings,
                                        const std::vector<float>& window, const std::atomic<bool>* cancel)
{
    const int channels = source.getNumChannels();
    const int frames = source.getNumSamples();
    const int first = std::max (0, start);
    const int last = std::min (frames, start + std::max (0, length)); // exclusive
    const int n = last - first;
    if (channels <= 0 || n <= 0)
        return juce::AudioBuffer<float> (std::max (0, channels), 0);

    if (std::abs (factor - 1.0) < wsolaBypassThreshold)
    {
        juce::AudioBuffer<float> copy (channels, n);
        for (int c = 0; c < channels; ++c)
            copy.copyFrom (c, 0, source, c, first, n);
        return copy;
    }

    const double clamped = std::clamp (factor, wsolaMinFactor, wsolaMaxFactor);
    const int outLen = roundedLength (clamped, n);
    juce::AudioBuffer<float> result (channels, outLen);
    result.clear();
    for (int c = 0; c < channels; ++c)
    {
        const auto stretched = wsola (source.getReadPointer (c, first), n, clamped, settings, window, cancel);
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return juce::AudioBuffer<float> (channels, 0);
        const int count = std::min (outLen, (int) stretched.size());
        result.copyFrom (c, 0, stretched.data(), count);
    }
    return result;
}
} // namespace qora
