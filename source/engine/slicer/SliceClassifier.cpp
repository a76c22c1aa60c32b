/*
 * Turns a slice of audio into a SliceFeatures record and then a SliceTag. extractFeatures trims
 * the slice to at most its first half second and mixes it to mono. featuresOf then measures level,
 * band ratios from bandRms filters, zero crossings and attack time, and fills the timbre vector
 * from a spectrum (spectralTimbre) and a 2 ms power envelope (envelopeTimbre). classify uses hand
 * rules on these measures to set aside tiny, silent, sustained and very low tonal sounds, and
 * passes the rest to classifyDrum, a small network whose tables come from sliceclassmodel.
 */
#include "engine/slicer/SliceClassifier.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/SliceClassModel.h"
#include "engine/slicer/SliceTags.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qora
{
namespace
{
// A zero rms gives infinity or NaN here, and that becomes 0.
float ratio (float band, float rms) noexcept
{
    const float r = band / rms;
    return std::isfinite (r) ? r : 0.0f;
}
} // namespace

namespace
{
/** Length of a slice's analysed part (its first half second) within `frames`; sets lengthFrames. */
int analysedLength (SliceFeatures& f, int frames, int32_t& start, int32_t end, double sampleRate)
{
    // sampleRate is set even for rejected slices so that classify can check it; start is clamped
    // to 0 in place, and the mono overload uses it as its offset.
    f.sampleRate = sampleRate;
    if (frames <= 0 || start >= end)
        return 0;
    start = std::max (start, 0);
    const int32_t length = std::min (end, (int32_t) frames) - start;
    if (length <= 0)
        return 0;
    f.lengthFrames = length;
    if (! analysis::isValidRate (sampleRate))
        return 0;
    // For example, at 44100 Hz a 2 s slice analyses 22050 frames and a 0.3 s slice all of its
    // 13230; lengthFrames keeps the full length for classify's duration rules.
    return (int) std::min (std::trunc (sampleRate * 0.5), (double) length);
}

void featuresOf (SliceFeatures& f, const float* s, int n, double sampleRate);
void spectralTimbre (SliceFeatures& f, const float* s, int n, double sampleRate);
void envelopeTimbre (SliceFeatures& f, const float* s, int n, double sampleRate);
} // namespace

SliceFeatures extractFeatures (const juce::AudioBuffer<float>& buffer, int32_t start, int32_t end,
                               double sampleRate)
{
    SliceFeatures f;
    f.sampleRate = sampleRate;
    if (buffer.getNumChannels() <= 0)
        return f;
    // n is 0 for empty or out-of-range slices and for unusable rates; f then carries only
    // sampleRate, plus lengthFrames when that was known.
    const int n = analysedLength (f, buffer.getNumSamples(), start, end, sampleRate);
    if (n <= 0)
        return f;
    std::vector<float> s ((size_t) n);
    analysis::monoMix (buffer, start, n, s.data());
    featuresOf (f, s.data(), n, sampleRate);
    return f;
}

SliceFeatures extractFeatures (const float* mono, int frames, int32_t start, int32_t end, double sampleRate)
{
    SliceFeatures f;
    f.sampleRate = sampleRate;
    if (mono == nullptr)
        return f;
    const int n = analysedLength (f, frames, start, end, sampleRate);
    if (n > 0)
        featuresOf (f, mono + start, n, sampleRate);
    return f;
}

namespace
{
constexpr int bandCount = 11;
// The ten edges split the spectrum into 11 bands: band 0 lies below 40 Hz and band 10 runs from 16
// kHz up.
constexpr double bandEdges[bandCount - 1] { 40, 80, 150, 300, 600, 1200, 2500, 5000, 10000, 16000 };

// The 20 Hz floor keeps log2 finite for 0 Hz or an empty spectrum; 440 Hz gives about 8.78.
float log2Hz (double hz) { return (float) std::log2 (std::max (hz, 20.0)); }

/** Band shares, centroid, roll-off and flatness of one power spectrum (bins 1 .. size - 1). */
void describeSpectrum (const std::vector<double>& power, double binHz, float* bands, float& centroid,
                       float& rolloff, float& flatness)
{
    const int size = (int) power.size();
    std::array<double, bandCount> bandPower {};
    double total = 0.0, weighted = 0.0;
    for (int k = 1; k < size; ++k)
    {
        const double hz = k * binHz;
        // upper_bound counts the edges at or below hz: 100 Hz lies past 40 and 80, so it falls in
        // band 2, and a bin exactly at 150 Hz falls in band 3.
        const int band = (int) (std::upper_bound (std::begin (bandEdges), std::end (bandEdges), hz) - std::begin (bandEdges));
        bandPower[(size_t) band] += power[(size_t) k];
        total += power[(size_t) k];
        weighted += hz * power[(size_t) k];
    }
    // A silent or non-finite spectrum leaves all four outputs untouched.
    if (! (total > 0.0) || ! std::isfinite (total))
        return;
    for (int b = 0; b < bandCount; ++b)
        bands[b] = (float) std::log10 (bandPower[(size_t) b] / total + 1e-5);
    centroid = log2Hz (weighted / total);

    double below = 0.0;
    int k = 1;
    // The roll-off is the first bin where the running sum reaches 85 % of the total; if no earlier
    // bin gets there, k ends on the last bin.
    for (; k < size - 1; ++k)
    {
        below += power[(size_t) k];
        if (below >= 0.85 * total)
            break;
    }
    rolloff = log2Hz (k * binHz);

    double sum = 0.0, logSum = 0.0;
    int count = 0;
    const double floor = 1e-12 * total + 1e-30;
    for (int j = 1; j < size; ++j)
    {
        const double hz = j * binHz;
        if (hz < 100.0 || hz > 16000.0)
            continue;
        sum += power[(size_t) j];
        logSum += std::log (power[(size_t) j] + floor);
        ++count;
    }
    if (count > 0)
        flatness = (float) ((logSum / count - std::log (sum / count + floor)) / std::log (10.0));
}

void spectralTimbre (SliceFeatures& f, const float* s, int n, double sampleRate)
{
    // Order 12 (4096 points) is used above 60 kHz and order 10 otherwise, which keeps the bin
    // widths close: 44100/1024 ≈ 43 Hz and 96000/4096 ≈ 23 Hz.
    const int order = sampleRate > 60000.0 ? 12 : 10;
    const int size = 1 << order;
    const auto& fft = analysis::sharedFft (order);
    const auto& window = analysis::sharedHannWindow (order);
    const int bins = size / 2 + 1;
    const double binHz = sampleRate / size;

    // JUCE's frequency-only transform works in place on an array of twice the transform size.
    std::vector<float> frame ((size_t) size * 2);
    std::vector<double> whole ((size_t) bins, 0.0), early ((size_t) bins, 0.0);
    // Frames do not overlap. The first one always runs, and each later one runs only when at least
    // half of it lies inside the part, with the rest zero-padded. With n = 22050 and size 1024,
    // the starts run from 0 to 21504, which makes 22 frames.
    for (int start = 0; start == 0 || start + size / 2 <= n; start += size)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        const int count = std::min (size, n - start);
        for (int i = 0; i < count; ++i)
            frame[(size_t) i] = s[start + i] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        for (int k = 0; k < bins; ++k)
        {
            // whole sums the power over all frames, while early keeps only the first frame's
            // power.
            const double p = (double) frame[(size_t) k] * frame[(size_t) k];
            whole[(size_t) k] += p;
            if (start == 0)
                early[(size_t) k] = p;
        }
    }
    auto& t = f.timbre;
    describeSpectrum (whole, binHz, &t[Timbre::wholeBand0], t[Timbre::wholeCentroid], t[Timbre::wholeRolloff],
                      t[Timbre::wholeFlatness]);
    describeSpectrum (early, binHz, &t[Timbre::earlyBand0], t[Timbre::earlyCentroid], t[Timbre::earlyRolloff],
                      t[Timbre::earlyFlatness]);

    // lowPeakiness is log10 of the loudest bin over the mean bin power in 30 Hz–1 kHz: a lone low
    // tone scores high and a flat low band scores near 0.
    double lowMax = 0.0, lowSum = 0.0, strongest = 0.0;
    int lowCount = 0, strongestBin = 1;
    for (int k = 1; k < bins; ++k)
    {
        const double hz = k * binHz, p = whole[(size_t) k];
        if (p > strongest)
        {
            strongest = p;
            strongestBin = k;
        }
        if (hz >= 30.0 && hz <= 1000.0)
        {
            lowMax = std::max (lowMax, p);
            lowSum += p;
            ++lowCount;
        }
    }
    if (lowCount > 0 && lowSum > 0.0)
        t[Timbre::lowPeakiness] = (float) std::log10 (lowMax / (lowSum / lowCount));
    t[Timbre::peakFrequency] = log2Hz (strongestBin * binHz);
}

void envelopeTimbre (SliceFeatures& f, const float* s, int n, double sampleRate)
{
    // A 2 ms hop is 88 samples at 44100 Hz; the last block may be shorter, and its mean is still
    // taken per sample.
    const int hop = std::max (1, (int) std::lround (sampleRate * 0.002));
    const int frames = (n + hop - 1) / hop;
    const double hopMs = hop * 1000.0 / sampleRate;
    std::vector<double> env ((size_t) frames, 0.0);
    for (int j = 0; j < frames; ++j)
    {
        const int from = j * hop, to = std::min (n, from + hop);
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) s[i] * s[i];
        env[(size_t) j] = sum / (to - from);
    }
    const int peak = (int) (std::max_element (env.begin(), env.end()) - env.begin());
    const double peakPower = env[(size_t) peak];
    if (! (peakPower > 0.0))
        return;

    auto& t = f.timbre;
    // For example, a peak at block 5 with 88-sample hops lies about 9.98 ms in, and log1p gives
    // about 2.40.
    t[Timbre::attack] = (float) std::log1p (peak * hopMs);
    const int decayIndex[] { Timbre::decay10, Timbre::decay20, Timbre::decay30 };
    for (int d = 0; d < 3; ++d)
    {
        // decay10, decay20 and decay30 measure the time from the peak until the envelope first
        // drops below 10, 20 and 30 dB down; if it never drops that far, the time runs to the
        // part's end.
        const double limit = peakPower * std::pow (10.0, -(d + 1));
        int j = peak;
        while (j < frames && env[(size_t) j] >= limit)
            ++j;
        t[(size_t) decayIndex[d]] = (float) std::log1p ((j - peak) * hopMs);
    }

    // From 100 ms on (or the last 40 % of a shorter part): how far the sound has died away.
    const int tailFrom = std::min ((int) (100.0 / hopMs), (int) (frames * 0.6));
    double tail = 0.0;
    for (int j = tailFrom; j < frames; ++j)
        tail += env[(size_t) j];
    tail /= std::max (1, frames - tailFrom);
    // The tail level is in dB relative to the peak divided by 60, floored at −1: −3 dB gives 0.05,
    // and −60 dB or lower gives −1.
    t[Timbre::tailLevel] = (float) std::max (-1.0, 10.0 * std::log10 (tail / peakPower + 1e-9) / 60.0);

    // Separate peaks in the first 60 ms, each at most 12 dB under the loudest and set apart from
    // the one before by a dip to half its power (hysteresis against the envelope's own ripple).
    const double floor = peakPower * 0.063;
    const int last = std::min (frames, (int) (60.0 / hopMs) + 1);
    int bursts = 0;
    bool rising = true;
    double top = 0.0, valley = 0.0;
    for (int j = 0; j < last; ++j)
    {
        const double v = env[(size_t) j];
        if (rising)
        {
            if (v > top)
                top = v;
            else if (top >= floor && v < 0.5 * top)
            {
                ++bursts;
                rising = false;
                valley = v;
            }
        }
        else if (v < valley)
            valley = v;
        else if (v > 2.0 * valley && v >= floor)
        {
            rising = true;
            top = v;
        }
    }
    // A peak still rising when the window ends also counts, and the total is capped at 5.
    if (rising && top >= floor)
        ++bursts;
    t[Timbre::bursts] = (float) std::min (bursts, 5);
}

void featuresOf (SliceFeatures& f, const float* s, int n, double sampleRate)
{
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (double) s[i] * s[i];

    f.rms = (float) std::sqrt (squares / n);
    // Below 1e-6 RMS the slice counts as silent, and the band, attack and timbre fields are left
    // as they were.
    if (f.rms < 1e-6f)
        return;

    const double sr = sampleRate;
    // Each value is a band's RMS divided by the whole slice's RMS. The high band stops at 0.45 of
    // the sample rate, which keeps its low-pass below Nyquist.
    f.sub = ratio (bandRms (s, n, sr, 0.0, 100.0), f.rms);
    f.low = ratio (bandRms (s, n, sr, 100.0, 400.0), f.rms);
    f.mid = ratio (bandRms (s, n, sr, 400.0, 2000.0), f.rms);
    f.highMid = ratio (bandRms (s, n, sr, 2000.0, 6000.0), f.rms);
    f.high = ratio (bandRms (s, n, sr, 6000.0, 0.45 * sr), f.rms);

    int crossings = 0;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (i > 0 && (s[i] < 0.0f) != (s[i - 1] < 0.0f))
            ++crossings;
        peak = std::max (peak, std::abs (s[i]));
    }
    f.zeroCrossingRate = (float) crossings / (float) n;

    if (peak >= 1e-6f)
    {
        int k = 0;
        // attackMs is the time to the first sample that reaches 90 % of the peak.
        while (k < n && std::abs (s[k]) < 0.9f * peak)
            ++k;
        f.attackMs = (float) (k * 1000.0 / sampleRate);
    }
    spectralTimbre (f, s, n, sampleRate);
    envelopeTimbre (f, s, n, sampleRate);
    f.timbre[Timbre::zeroCrossings] = f.zeroCrossingRate;
}
} // namespace

float bandRms (const float* signal, int n, double sampleRate, double highPassHz, double lowPassHz)
{
    if (signal == nullptr || n <= 0 || ! analysis::isValidRate (sampleRate))
        return 0.0f;

    const double nyquist = sampleRate / 2.0;
    // A cut-off at or below 1 Hz switches that filter off, and a low-pass at or above Nyquist is
    // skipped; a high-pass at or above Nyquist would leave nothing, so the result is 0.
    const bool useHighPass = highPassHz > 1.0;
    const bool useLowPass = lowPassHz > 1.0 && lowPassHz < nyquist;
    if (useHighPass && highPassHz >= nyquist)
        return 0.0f;

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> highPass, lowPass;
    if (useHighPass)
        highPass.coefficients = Coefficients::makeHighPass (sampleRate, (float) highPassHz);
    if (useLowPass)
        lowPass.coefficients = Coefficients::makeLowPass (sampleRate, (float) lowPassHz);
    // Resetting clears the filter state, so each call starts from silence.
    highPass.reset();
    lowPass.reset();

    double squares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float y = signal[i];
        if (useHighPass)
            y = highPass.processSample (y);
        if (useLowPass)
            y = lowPass.processSample (y);
        squares += (double) y * y;
    }
    return (float) std::sqrt (squares / n);
}

const char* Timbre::name (int index) noexcept
{
    static const char* const names[Timbre::count] {
        "wholeBand0", "wholeBand1", "wholeBand2", "wholeBand3", "wholeBand4", "wholeBand5", "wholeBand6",
        "wholeBand7", "wholeBand8", "wholeBand9", "wholeBand10", "earlyBand0", "earlyBand1", "earlyBand2",
        "earlyBand3", "earlyBand4", "earlyBand5", "earlyBand6", "earlyBand7", "earlyBand8", "earlyBand9",
        "earlyBand10", "wholeCentroid", "wholeRolloff", "wholeFlatness", "earlyCentroid", "earlyRolloff",
        "earlyFlatness", "lowPeakiness", "peakFrequency", "attack", "decay10", "decay20", "decay30",
        "tailLevel", "bursts", "zeroCrossings"
    };
    return index >= 0 && index < Timbre::count ? names[index] : "";
}

SliceTag classifyDrum (const SliceFeatures& f)
{
    namespace m = sliceclassmodel;
    static_assert (m::inputs == Timbre::count, "the shipped model was trained on another feature set");

    std::array<float, m::inputs> x {};
    for (int i = 0; i < m::inputs; ++i)
    {
        // Each input is standardised with the model's mean and scale; NaN or infinite values
        // become 0 (the mean), and the rest is clamped to ±8.
        const float v = (f.timbre[(size_t) i] - m::mean[i]) / m::scale[i];
        x[(size_t) i] = std::isfinite (v) ? std::clamp (v, -8.0f, 8.0f) : 0.0f;
    }
    // One hidden layer of rectified units when the model has one, else straight to the outputs.
    std::array<float, (size_t) m::width> h {};
    if constexpr (m::hidden > 0)
    {
        for (int j = 0; j < m::hidden; ++j)
        {
            float a = m::hiddenBias[j];
            for (int i = 0; i < m::inputs; ++i)
                a += m::hiddenWeights[j][i] * x[(size_t) i];
            h[(size_t) j] = std::max (a, 0.0f);
        }
    }
    else
    {
        // Without a hidden layer, the inputs are copied into h directly, which requires m::width
        // to be at least m::inputs.
        for (int i = 0; i < m::inputs; ++i)
            h[(size_t) i] = x[(size_t) i];
    }
    int best = 0;
    float bestScore = 0.0f;
    for (int c = 0; c < m::classes; ++c)
    {
        float a = m::outputBias[c];
        for (int j = 0; j < m::width; ++j)
            a += m::outputWeights[c][j] * h[(size_t) j];
        // This takes the argmax of the raw output scores: c == 0 seeds it, and a tie keeps the
        // earlier class.
        if (c == 0 || a > bestScore)
        {
            best = c;
            bestScore = a;
        }
    }
    return m::tags[best];
}

SliceTag classify (const SliceFeatures& f)
{
    // A slice shorter than 64 frames, or with RMS below 0.0001 or NaN, gets no tag.
    if (f.lengthFrames < 64 || ! (f.rms >= 0.0001f))
        return SliceTags::none;
    if (! analysis::isValidRate (f.sampleRate))
        return SliceTags::none;

    // The duration covers the whole slice, not just the analysed half second: 44100 frames at
    // 44100 Hz give 1000 ms.
    const float dur = (float) f.lengthFrames * 1000.0f / (float) f.sampleRate;
    if (! std::isfinite (dur))
        return SliceTags::none;

    // A long sound that holds its level is no drum one-shot (none we measured stays within 3 dB
    // of its peak over its first half second): the bands decide, as for any sustained sound. A
    // long pure tone under 100 Hz that decays slower than any kick (within 12 dB of its peak from
    // 100 ms on) is a sub bass.
    if (dur >= 700.0f)
    {
        // Multiplying by 60 turns tailLevel back into dB relative to the peak, so the −1 floor
        // reads as −60 dB.
        const float tailDb = f.timbre[Timbre::tailLevel] * 60.0f;
        const bool tonal = f.timbre[Timbre::wholeFlatness] < -1.5f;
        if (tonal && tailDb >= -12.0f && f.sub >= 0.93f)
            return SliceTags::sub;
        if (tailDb >= -3.0f)
        {
            // Dividing by the summed ratios gives the treble's share of the bands; the 0.01 floor
            // guards the division.
            const float total = std::max (f.sub + f.low + f.mid + f.highMid + f.high, 0.01f);
            if ((f.highMid + f.high) / total > 0.55f && f.zeroCrossingRate > 0.1f)
                return SliceTags::cymbal;
            if (f.sub + f.low > 0.55f && f.zeroCrossingRate < 0.06f)
                return SliceTags::sub;
            if (f.mid > 0.4f && f.highMid < 0.3f)
                return SliceTags::vocal;
            return f.zeroCrossingRate < 0.05f ? SliceTags::melody : SliceTags::fx;
        }
    }
    // A pure tone under 100 Hz that dies away is a kick (a drum's body this low with no overtones:
    // toms and hand drums sit higher and ring with overtones).
    if (f.timbre[Timbre::wholeFlatness] < -1.5f && f.sub >= 0.93f)
        return SliceTags::kick;
    // Everything else, short sounds and long sounds that fade alike, is decided by the trained
    // model.
    return classifyDrum (f);
}
} // namespace qora
