#include "engine/slicer/OnsetDetector.h"

#include "engine/slicer/Wsola.h"

#include <juce_dsp/juce_dsp.h>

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

float median3 (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    std::vector<float> mono ((size_t) frames, 0.0f);
    const float scale = 1.0f / (float) channels;
    for (int i = 0; i < frames; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, i);
        mono[(size_t) i] = sum * scale;
    }
    return mono;
}

/** Spectral flux of every full 1024-point frame, hop 256. */
std::vector<float> spectralFlux (const std::vector<float>& mono)
{
    const int frames = (int) mono.size();
    std::vector<float> flux;
    if (frames < fftSize)
        return flux;
    flux.reserve ((size_t) ((frames - fftSize) / hop + 1));

    juce::dsp::FFT fft (fftOrder);
    const auto window = makeHannWindow (fftSize);

    std::vector<std::complex<float>> work ((size_t) fftSize);
    std::vector<float> prev ((size_t) bins, 0.0f);

    for (int s = 0; s + fftSize <= frames; s += hop)
    {
        for (int i = 0; i < fftSize; ++i)
            work[(size_t) i] = { mono[(size_t) (s + i)] * window[(size_t) i], 0.0f };
        fft.perform (work.data(), work.data(), false);

        float frameFlux = 0.0f;
        for (int k = 0; k < bins; ++k)
        {
            const float re = work[(size_t) k].real();
            const float im = work[(size_t) k].imag();
            const float mag = std::sqrt (re * re + im * im);
            const float d = mag - prev[(size_t) k];
            if (d > 0.0f)
                frameFlux += d;
            prev[(size_t) k] = mag;
        }
        flux.push_back (frameFlux);
    }
    return flux;
}
} // namespace

std::vector<int32_t> detectOnsets (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   float sensitivity, float minGapMs)
{
    std::vector<int32_t> onsets;
    const int frames = buffer.getNumSamples();
    if (frames <= 0 || buffer.getNumChannels() <= 0)
        return onsets;

    const auto flux = spectralFlux (monoMix (buffer));
    const int n = (int) flux.size();
    if (n == 0)
        return onsets;

    std::vector<float> smooth (flux);
    for (int i = 1; i + 1 < n; ++i)
        smooth[(size_t) i] = median3 (flux[(size_t) i - 1], flux[(size_t) i], flux[(size_t) i + 1]);

    double sum = 0.0, sumSquares = 0.0;
    for (const float v : smooth)
    {
        sum += (double) v;
        sumSquares += (double) v * (double) v;
    }
    const double mean = sum / (double) n;
    const double variance = std::max (0.0, sumSquares / (double) n - mean * mean);
    const float threshold = (float) (mean + (double) sensitivity * std::sqrt (variance));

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
            onsets.push_back ((int32_t) std::clamp<int64_t> (position, 0, frames - 1));
        }
    }
    return onsets;
}
} // namespace qora
