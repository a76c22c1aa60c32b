#include "Wsola.h"

#include "engine/slicer/AnalysisSupport.h"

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
    A range shorter than four frames is read with frames of 1 / `parts` of its length (hop and
    tolerance scaled alike), so several frames move through it front to back. With full-size
    frames (or half the range, as before) every frame of a short slice started near its opening
    and carried the attack into the tail: a decaying hit of 2000-3000 frames came out with a
    tail 12-30 dB louder than its input's. Longer ranges use the settings as they are. A whole
    range is read in quarters; a piece of a range cut at its attacks in eighths (see
    stretchPiece).
*/
Geometry geometryFor (int n, const WsolaSettings& settings, int parts) noexcept
{
    Geometry g { settings.frameSize, settings.synthesisHop, std::max (0, settings.tolerance) };
    const int part = (n / parts) & ~1;
    if (n / 4 < g.frame)
    {
        const double scale = (double) part / (double) g.frame;
        g.frame = part;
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
    {
        if (norm[(size_t) i] > 1e-6f)
            out[i] /= norm[(size_t) i];
        else // only a window's zero end covers it (a range's first sample): the frame's own sample
            out[i] = x[starts[std::min ((size_t) (i / g.hop), starts.size() - 1)] + i % g.hop];
    }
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

/**
    Keeps the level profile of a range read with short frames: every output sample's level
    (on the mix of the channels, or with `treble` on its first difference, over a window of
    `block` samples around it) is brought to the input's level over the same part of the input,
    scaled in time, within ±12 dB. The windows
    slide, so the gain moves smoothly with the hit's envelope. Overlap-add alone lets a
    decaying hit drift by several dB: frames held at the end carry earlier, louder input into
    the tail, frames that overlap out of phase (noise, a kick's low partials within frames
    shorter than their period) lose level. The caller runs it twice: the second pass takes up
    what the first's gains, applied to overlapping windows, left.
*/
void matchLevelProfile (const float* in, int n, float* const* out, int channels, int outLen, int block, bool treble)
{
    if (n <= 0 || outLen <= 0 || channels <= 0)
        return;
    block = std::max (16, block);
    std::vector<double> inEnergy ((size_t) n + 1, 0.0), outEnergy ((size_t) outLen + 1, 0.0);
    for (int i = 0; i < n; ++i)
    {
        const double v = treble ? (double) in[i] - (i > 0 ? in[i - 1] : 0.0f) : in[i];
        inEnergy[(size_t) i + 1] = inEnergy[(size_t) i] + v * v;
    }
    double prevMix = 0.0;
    for (int j = 0; j < outLen; ++j)
    {
        double mix = 0.0;
        for (int c = 0; c < channels; ++c)
            mix += out[c][j];
        const double v = treble ? mix - prevMix : mix;
        prevMix = mix;
        outEnergy[(size_t) j + 1] = outEnergy[(size_t) j] + v * v;
    }
    // Parts quieter than this (relative to the input's mean) keep their level: nothing to match.
    const double floor = 1e-6 * inEnergy[(size_t) n] / n + 1e-20;
    const double scale = (double) n / (double) outLen; // output position -> input position

    // Each sample's gain from the levels of a window of `block` samples around it and of the
    // same part of the input (scaled in time); the windows slide, so the gain moves smoothly.
    std::vector<float> gains ((size_t) outLen, 1.0f);
    const int half = block / 2;
    for (int j = 0; j < outLen; ++j)
    {
        const int o0 = std::max (0, j - half), o1 = std::min (outLen, j + half + 1);
        const int i0 = std::clamp ((int) std::floor (o0 * scale), 0, n - 1);
        const int i1 = std::clamp ((int) std::ceil (o1 * scale), i0 + 1, n);
        const double inLevel = (inEnergy[(size_t) i1] - inEnergy[(size_t) i0]) / (i1 - i0);
        const double outLevel = (outEnergy[(size_t) o1] - outEnergy[(size_t) o0]) / (o1 - o0);
        if (inLevel > floor && outLevel > floor)
            gains[(size_t) j] = (float) std::clamp (std::sqrt (inLevel / outLevel), 0.25, 4.0);
        // Unity at the start, where the output is the input itself (the first frame's opening
        // laid down unchanged), so the join to what came before stays continuous. Not at the end:
        // the tail is brought to the input's level, which the blend into a following piece
        // then meets; held at unity there, a tail that overlap-add left too loud or too quiet
        // would swell or dip just before the next attack.
        const double edge = std::min (1.0, j / (double) block);
        gains[(size_t) j] = (float) (1.0 + (gains[(size_t) j] - 1.0) * edge);
    }
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::multiply (out[c], gains.data(), outLen);
}

/**
    Stretches frames [first, first + n) of every channel of `source` to `outLen` frames written
    at `at` in `result`, with one frame plan chosen on `guide` (the range's mono guide, n
    samples). False when cancelled.

    A `piece` of a range cut at its attacks (the stretch between two hits: the first's decay)
    shorter than four frames is read with frames of an eighth of its length, and the level of
    any piece is matched on its first difference (its treble). Overlap-add of frames that do not match
    (the noise of a hat's or a snare's decay) loses up to 4 dB of treble where frames that
    happen to match do not: the decay dips and swells again, and each swell is heard as a hit
    after the real one (at 174 BPM stretched by 1.25, aubioonset found 170 such in 60 s of
    a played break). The treble's level held to the input's removes them; shorter frames follow
    the decay closely enough to be matched window by window.
*/
bool stretchPiece (const juce::AudioBuffer<float>& source, int first, int n, const float* guide, double factor,
                   int outLen, const WsolaSettings& settings, const std::vector<float>& window,
                   const std::atomic<bool>* cancel, float* const* result, int at, bool piece)
{
    const int channels = source.getNumChannels();
    if (! framed (n, settings))
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto scaled = interpolateTiny (source.getReadPointer (c, first), n, outLen);
            std::copy (scaled.begin(), scaled.end(), result[c] + at);
        }
        return true;
    }
    const auto g = geometryFor (n, settings, piece ? 8 : 4);
    std::vector<int> starts;
    if (! planFrames (guide, n, factor, g, outLen, cancel, starts))
        return false;
    std::vector<float> ownWindow, norm ((size_t) outLen, 0.0f);
    const float* w = windowFor (g, window, ownWindow);
    std::vector<float*> outs ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        outs[(size_t) c] = result[c] + at;
        overlapAdd (source.getReadPointer (c, first), starts, g, w, outs[(size_t) c], norm, outLen);
    }
    // A short range (a hit) keeps its envelope: stretched, frames that go back to its louder
    // opening would make its decay swell again. (Tried on the longer pieces of a cut range as
    // well: it imposed the input's beating of a chord under the hits on the stretched sound.)
    // A piece's treble is matched window by window whatever its length: over longer windows
    // (a half frame) on pieces read with whole frames, where shorter ones would impose the
    // beating of a chord under the hits as the input has it, at the wrong places.
    if (g.frame < settings.frameSize || piece)
        for (int pass = 0; pass < 2; ++pass)
            matchLevelProfile (guide, n, outs.data(), channels, outLen,
                               g.frame < settings.frameSize ? g.hop : g.frame / 2, piece);
    return true;
}

/** Samples over which a piece's end is blended into the input just before the next cut. */
constexpr int cutBlend = 64;

/**
    The last `length` output samples before `outEnd` move linearly onto the input's last
    `length` samples before the cut at `cut`, so the join to the next piece, which starts with
    the input from the cut unchanged, is continuous.
*/
void blendIntoCut (const juce::AudioBuffer<float>& source, int cut, float* const* result, int outEnd,
                   int length) noexcept
{
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const float* in = source.getReadPointer (c, cut - length);
        float* out = result[c] + outEnd - length;
        for (int i = 0; i < length; ++i)
        {
            const float r = (float) (i + 1) / (float) length;
            out[i] += (in[i] - out[i]) * r;
        }
    }
}

/** Transients are only looked for in ranges at least this many frames long. */
constexpr int minFramesForCuts = 4;

/**
    Where a long range is cut so that every clear attack in it lands at its own scaled time: a
    frame carrying an attack lays it down at the frame's output position, up to a hop times
    (factor - 1) away from where it belongs, and overlapping frames echo it. Each piece between
    two cuts is stretched on its own and starts with its attack, which its first frame lays
    down unchanged.

    An attack is a 64-sample block whose energy (of the signal, or of its first difference,
    where the clicks of hats and snares show; alone or averaged with the next block's) is 6 dB
    or more above every one of the sixteen blocks before it and within 45 dB of the range's
    loudest block; the cut is at the start of the block before it. Sixteen blocks outlast a
    period of the lowest kick and of the beating of a chord, whose swells are no attacks.
    Cuts are at least half a frame apart and from the range's ends; of attacks closer than
    that, the strongest rise is the one cut. Thresholds are local, so a quiet hat between loud
    kicks is found as readily as the kicks.
*/
std::vector<int> transientCuts (const float* guide, int n, const WsolaSettings& settings,
                                const std::atomic<bool>* cancel)
{
    std::vector<int> cuts;
    if (n < minFramesForCuts * settings.frameSize)
        return cuts;
    constexpr int block = 64, history = 16;
    constexpr double rise = 4.0; // 6 dB in energy
    const int blocks = n / block;
    std::vector<double> plain ((size_t) blocks, 0.0), edges ((size_t) blocks, 0.0);
    double loudest = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        if ((b & 1023) == 0 && cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return {};
        double e = 0.0, d = 0.0;
        for (int i = b * block; i < (b + 1) * block; ++i)
        {
            const double v = std::isfinite (guide[i]) ? guide[i] : 0.0;
            const double previous = i > 0 && std::isfinite (guide[i - 1]) ? guide[i - 1] : 0.0;
            e += v * v;
            d += (v - previous) * (v - previous);
        }
        plain[(size_t) b] = e;
        edges[(size_t) b] = d;
        loudest = std::max (loudest, e);
    }

    struct Candidate
    {
        int at;
        double strength;
    };
    std::vector<Candidate> candidates;
    const double floor = loudest * std::pow (10.0, -45.0 / 10.0) + 1e-20;
    const int gap = std::max (block, settings.frameSize / 2);
    for (int b = history; b < blocks; ++b)
    {
        double plainBefore = 1e-20, edgeBefore = 1e-20;
        for (int k = b - history; k < b; ++k)
        {
            plainBefore = std::max (plainBefore, plain[(size_t) k]);
            edgeBefore = std::max (edgeBefore, edges[(size_t) k]);
        }
        // The block alone, or with the next (an attack that straddles two blocks).
        const size_t next = (size_t) std::min (b + 1, blocks - 1);
        const double plainNow = std::max (plain[(size_t) b], 0.5 * (plain[(size_t) b] + plain[next]));
        const double edgeNow = std::max (edges[(size_t) b], 0.5 * (edges[(size_t) b] + edges[next]));
        const double strength = std::max (plainNow / plainBefore, edgeNow / edgeBefore);
        const int at = (b - 1) * block;
        if (plainNow > floor && strength >= rise && at >= gap && at <= n - gap)
            candidates.push_back ({ at, strength });
    }

    // The strongest attacks first; one closer than `gap` to a kept cut is part of that hit.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
    for (const auto& c : candidates)
    {
        const auto after = std::lower_bound (cuts.begin(), cuts.end(), c.at);
        const bool clear = (after == cuts.end() || *after - c.at >= gap)
                           && (after == cuts.begin() || c.at - *(after - 1) >= gap);
        if (clear)
            cuts.insert (after, c.at);
    }
    return cuts;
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

    const auto g = geometryFor (n, settings, 4);
    std::vector<int> starts;
    if (! planFrames (x, n, factor, g, outLen, cancel, starts))
        return {};
    std::vector<float> ownWindow;
    std::vector<float> out ((size_t) outLen, 0.0f), norm ((size_t) outLen, 0.0f);
    overlapAdd (x, starts, g, windowFor (g, window, ownWindow), out.data(), norm, outLen);
    if (g.frame < settings.frameSize)
    {
        float* channel = out.data();
        for (int pass = 0; pass < 2; ++pass)
            matchLevelProfile (x, n, &channel, 1, outLen, g.hop, false);
    }
    return out;
}

juce::AudioBuffer<float> stretchRegion (const juce::AudioBuffer<float>& source, int start, int length,
                                        double factor, const WsolaSettings& settings,
                                        const std::vector<float>& window, const std::atomic<bool>* cancel,
                                        int threads)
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

    // Pieces between the range's clear attacks, each laid where its attack belongs. They read
    // and write apart from each other, so two threads may share them.
    const auto cuts = framed (n, settings) ? transientCuts (guide, n, settings, cancel) : std::vector<int> {};
    const int pieces = (int) cuts.size() + 1;
    float* const* out = result.getArrayOfWritePointers();
    std::atomic<bool> stopped { false };
    analysis::runShared (pieces, threads, [&] (int k) {
        if (stopped.load (std::memory_order_relaxed))
            return;
        const int from = k > 0 ? cuts[(size_t) k - 1] : 0;
        const int to = k < (int) cuts.size() ? cuts[(size_t) k] : n;
        const int at = k > 0 ? (int) std::llround (clamped * from) : 0;
        const int outTo = k < (int) cuts.size() ? (int) std::llround (clamped * to) : outLen;
        const double pieceFactor = cuts.empty() ? clamped : (double) (outTo - at) / (double) (to - from);
        if (! stretchPiece (source, first + from, to - from, guide + from, pieceFactor, outTo - at, settings, window,
                            cancel, out, at, ! cuts.empty()))
            stopped.store (true);
        else if (k < (int) cuts.size())
            blendIntoCut (source, first + to, out, outTo, std::min ({ cutBlend, outTo - at, to - from }));
    });
    if (stopped.load())
        return juce::AudioBuffer<float> (channels, 0);
    return result;
}
} // namespace qora
