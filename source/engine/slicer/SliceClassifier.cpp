#include "engine/slicer/SliceClassifier.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/SliceTags.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qora
{
namespace
{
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
    return (int) std::min (std::trunc (sampleRate * 0.5), (double) length);
}

void featuresOf (SliceFeatures& f, const float* s, int n, double sampleRate);
} // namespace

SliceFeatures extractFeatures (const juce::AudioBuffer<float>& buffer, int32_t start, int32_t end,
                               double sampleRate)
{
    SliceFeatures f;
    f.sampleRate = sampleRate;
    if (buffer.getNumChannels() <= 0)
        return f;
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
void featuresOf (SliceFeatures& f, const float* s, int n, double sampleRate)
{
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (double) s[i] * s[i];

    f.rms = (float) std::sqrt (squares / n);
    if (f.rms < 1e-6f)
        return;

    const double sr = sampleRate;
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
        while (k < n && std::abs (s[k]) < 0.9f * peak)
            ++k;
        f.attackMs = (float) (k * 1000.0 / sampleRate);
    }
}
} // namespace

float bandRms (const float* signal, int n, double sampleRate, double highPassHz, double lowPassHz)
{
    if (signal == nullptr || n <= 0 || ! analysis::isValidRate (sampleRate))
        return 0.0f;

    const double nyquist = sampleRate / 2.0;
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

SliceTag classify (const SliceFeatures& f)
{
    if (f.lengthFrames < 64 || f.rms < 0.0001f)
        return SliceTags::none;
    if (! analysis::isValidRate (f.sampleRate))
        return SliceTags::none;

    const float dur = (float) f.lengthFrames * 1000.0f / (float) f.sampleRate;
    const float lowSum = f.sub + f.low;
    const float hiSum = f.highMid + f.high;
    const float total = std::max (f.sub + f.low + f.mid + f.highMid + f.high, 0.01f);
    const float zcr = f.zeroCrossingRate;

    if (hiSum / total > 0.55f && zcr > 0.1f)
    {
        if (dur >= 700.0f && f.high > 0.35f)
            return SliceTags::cymbal;
        return dur < 250.0f ? SliceTags::hiHat : SliceTags::cymbal;
    }
    if (lowSum > 0.55f && zcr < 0.06f)
        return dur >= 700.0f ? SliceTags::sub : SliceTags::kick;
    if (f.mid > 0.3f && f.highMid > 0.2f && dur < 250.0f)
    {
        if (f.attackMs < 6.0f)
            return SliceTags::snare;
        if (f.attackMs > 18.0f)
            return SliceTags::clap;
        return f.low > f.highMid ? SliceTags::tom : SliceTags::snare;
    }
    if (f.low > 0.4f && zcr < 0.08f && dur < 250.0f)
        return SliceTags::tom;
    if (dur >= 700.0f)
    {
        if (f.mid > 0.4f && f.highMid < 0.3f)
            return SliceTags::vocal;
        return zcr < 0.05f ? SliceTags::melody : SliceTags::fx;
    }
    if (dur < 700.0f)
        return SliceTags::perc;
    return SliceTags::none;
}
} // namespace qora
