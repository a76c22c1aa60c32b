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

namespace
{
/** Frame, synthesis hop and search tolerance used for one range. */
struct Geometry
{
    int frame = 0;
    int hop = 0;
    int tolerance = 0;
};

/**
    A range shorter than four frames is read with frames of a quarter of its length (hop and
    tolerance scaled alike), so several frames move through it front to back. With full-size
    frames (or half the range, as before) every frame of a short slice started near its opening
    and carried the attack into the tail: a decaying hit of 2000-3000 frames came out with a
    tail 12-30 dB louder than its input's. Longer ranges use the settings as they are.
*/
Geometry geometryFor (int n, const WsolaSettings& settings) noexcept
{
    Geometry g { settings.frameSize, settings.synthesisHop, std::max (0, settings.tolerance) };
    const int quarter = (n / 4) & ~1;
    if (quarter < g.frame)
    {
        const double scale = (double) quarter / (double) g.frame;
        g.frame = quarter;
        g.hop = std::max (1, (int) std::lround (settings.synthesisHop * scale));
        g.tolerance = std::max (0, (int) std::lround (g.tolerance * scale));
    }
    return g;
}

/**
    Where every output frame is read from: one start per synthesis hop, chosen on `guide` (one
    channel, or the sum of all channels, so every channel is cut at the same places and a stereo
    image cannot drift apart). Each frame is searched within ±tolerance of its nominal position
    (coarse every 4 samples, then every sample within ±4 of the coarse winner) for the best
    match with the natural continuation of the frame used before. The score is the correlation
    divided by the candidate's energy root, so a louder candidate is not preferred for being
    louder (a plain correlation pulled frames towards a slice's loud opening). After the last
    whole frame, frames continue with the analysis position held at the end of the input.
    Returns false when cancelled.
*/
bool planFrames (const float* guide, int n, double factor, const Geometry& g, int outLen,
                 const std::atomic<bool>* cancel, std::vector<int>& starts)
{
    // Running energy of the guide, so each candidate's energy costs two reads.
    std::vector<double> energy ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        energy[(size_t) i + 1] = energy[(size_t) i] + (double) guide[i] * guide[i];

    const double analysisHop = (double) g.hop / factor;
    const int maxStart = n - g.frame; // >= 0 here
    double a = 0.0;
    int previous = 0; // start of the frame used last
    starts.clear();
    starts.reserve ((size_t) (outLen / g.hop + 1));

    for (int u = 0; u < outLen; u += g.hop)
    {
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return false; // one relaxed load per frame: nothing beside the frame's search
        int e = std::clamp ((int) std::lround (a), 0, maxStart);

        if (u > 0)
        {
            const int lo = std::max (e - g.tolerance, 0);
            const int hi = std::min (e + g.tolerance, maxStart);
            // The template is the natural continuation of the frame used last (the input that
            // follows it by one synthesis hop), so the chosen frame continues the waveform
            // already laid down in phase. Near the end of the input it is shorter than a frame
            // (it never reaches past the last sample); candidates are compared over the same length.
            const int templStart = std::min (previous + g.hop, n - 1);
            const int templLength = std::min (g.frame, n - templStart);
            const float* templ = guide + templStart;
            const double floor = 1e-12 * templLength;
            auto score = [&] (int c) {
                const double e2 = energy[(size_t) (c + templLength)] - energy[(size_t) c];
                return (double) dotProduct (templ, guide + c, templLength) / std::sqrt (std::max (e2, 0.0) + floor);
            };

            int best = lo;
            double bestScore = -std::numeric_limits<double>::infinity();
            for (int c = lo; c <= hi; c += 4)
                if (const double v = score (c); v > bestScore)
                {
                    bestScore = v;
                    best = c;
                }
            const int coarseBest = best;
            for (int c = std::max (lo, coarseBest - 4); c <= std::min (hi, coarseBest + 4); ++c)
            {
                if ((c - lo) % 4 == 0)
                    continue; // a coarse candidate: its score cannot beat the coarse winner
                if (const double v = score (c); v > bestScore)
                {
                    bestScore = v;
                    best = c;
                }
            }
            e = best;
        }

        starts.push_back (e);
        previous = e;
        a += analysisHop;
    }
    return true;
}

/** Lays the planned frames of x into out, normalised by the sum of the windows laid there. */
void overlapAdd (const float* x, const std::vector<int>& starts, const Geometry& g, const float* w,
                 float* out, std::vector<float>& norm, int outLen)
{
    std::fill (out, out + outLen, 0.0f);
    std::fill (norm.begin(), norm.end(), 0.0f);
    for (size_t f = 0; f < starts.size(); ++f)
    {
        const int u = (int) f * g.hop;
        const int count = std::min (g.frame, outLen - u);
        const float* src = x + starts[f];
        for (int k = 0; k < count; ++k)
        {
            out[u + k] += w[k] * src[k];
            norm[(size_t) (u + k)] += w[k];
        }
    }
    for (int i = 0; i < outLen; ++i)
        if (norm[(size_t) i] > 1e-6f)
            out[i] /= norm[(size_t) i];
}

/** The window for a frame: the caller's when it fits, else one made here. */
const float* windowFor (const Geometry& g, const std::vector<float>& given, std::vector<float>& own)
{
    if ((int) given.size() == g.frame)
        return given.data();
    own = makeHannWindow (g.frame);
    return own.data();
}

bool framed (int n, const WsolaSettings& settings) noexcept
{
    return n >= minFramedInput && settings.frameSize >= 2 && settings.synthesisHop >= 1;
}
} // namespace

std::vector<float> wsola (const float* x, int n, double factor, const WsolaSettings& settings,
                          const std::vector<float>& window, const std::atomic<bool>* cancel)
{
    const int outLen = roundedLength (factor, std::max (0, n));
    if (x == nullptr || n <= 0)
        return std::vector<float> ((size_t) outLen, 0.0f);
    if (! framed (n, settings))
        return interpolateTiny (x, n, outLen);

    const auto g = geometryFor (n, settings);
    std::vector<int> starts;
    if (! planFrames (x, n, factor, g, outLen, cancel, starts))
        return {};
    std::vector<float> ownWindow;
    std::vector<float> out ((size_t) outLen, 0.0f), norm ((size_t) outLen, 0.0f);
    overlapAdd (x, starts, g, windowFor (g, window, ownWindow), out.data(), norm, outLen);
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

    if (! framed (n, settings))
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto scaled = interpolateTiny (source.getReadPointer (c, first), n, outLen);
            result.copyFrom (c, 0, scaled.data(), outLen);
        }
        return result;
    }

    // One plan for all channels, searched on their sum.
    std::vector<float> mix;
    const float* guide = source.getReadPointer (0, first);
    if (channels > 1)
    {
        mix.assign (guide, guide + n);
        for (int c = 1; c < channels; ++c)
            juce::FloatVectorOperations::add (mix.data(), source.getReadPointer (c, first), n);
        guide = mix.data();
    }
    const auto g = geometryFor (n, settings);
    std::vector<int> starts;
    if (! planFrames (guide, n, clamped, g, outLen, cancel, starts))
        return juce::AudioBuffer<float> (channels, 0);

    std::vector<float> ownWindow, norm ((size_t) outLen, 0.0f);
    const float* w = windowFor (g, window, ownWindow);
    for (int c = 0; c < channels; ++c)
        overlapAdd (source.getReadPointer (c, first), starts, g, w, result.getWritePointer (c), norm, outLen);
    return result;
}
} // namespace qora
