/*
 * Estimates a loop's musical key from its pitch content. Windowed 4096-point frames,
 * half-overlapping, are transformed, and each bin's magnitude up to 6 kHz is summed into the
 * chroma bin of its nearest note. The normalised chroma is correlated with the major and minor
 * profiles rotated to every tonic, and the best of the 24 wins. keyName turns the result into
 * text.
 */
#include "engine/slicer/KeyDetector.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/Wsola.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qora
{
// Weight per pitch class above the tonic; index 0 is the tonic itself.
const std::array<float, 12> majorKeyProfile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                              2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
const std::array<float, 12> minorKeyProfile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                              2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

namespace
{
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder; // 4096
constexpr int hop = 2048;
constexpr double chromaTopHz = 6000.0;

/** Pitch class of every FFT bin that contributes to the chroma (-1 = ignored). */
std::vector<int> binPitchClasses (double sampleRate)
{
    std::vector<int> classes ((size_t) fftSize / 2 + 1, -1);
    // At 44100 Hz this is floor(557.28) = 557, so bins 1..556 count; bin 0 is never used.
    const double topBin = std::floor (chromaTopHz * fftSize / sampleRate);
    const int lastBin = (int) std::min (topBin, (double) (fftSize / 2)) - 1;
    for (int k = 1; k <= lastBin; ++k)
    {
        const double f = k * sampleRate / fftSize;
        // Nearest MIDI note with A440 = 69; e.g. bin 10 at 44100 Hz is 107.7 Hz, note 45, pitch
        // class 9.
        const double note = std::round (12.0 * std::log2 (f / 440.0) + 69.0);
        if (note >= 0.0 && note <= 127.0)
            classes[(size_t) k] = (int) note % 12;
    }
    return classes;
}
} // namespace

KeyEstimate detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumSamples() < fftSize || buffer.getNumChannels() < 1 || ! analysis::isValidRate (sampleRate))
        return {};
    const auto mono = analysis::monoMix (buffer);
    return detectKey (mono.data(), (int) mono.size(), sampleRate);
}

KeyEstimate detectKey (const float* mono, int frames, double sampleRate, const std::atomic<bool>* cancel)
{
    if (mono == nullptr || frames < fftSize || ! analysis::isValidRate (sampleRate))
        return {};

    const auto& window = analysis::sharedHannWindow (fftOrder);
    const auto& fft = analysis::sharedFft (fftOrder);
    const auto pitchClass = binPitchClasses (sampleRate);
    // The frequency-only transform needs twice the frame size as working space.
    std::vector<float> work ((size_t) fftSize * 2);
    std::array<double, 12> chroma {};

    // A trailing stretch shorter than a full frame is not analysed.
    for (int s = 0; s + fftSize <= frames; s += hop)
    {
        // A cancel seen between frames returns the empty estimate.
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return {};
        // The transform overwrites the upper half, so it is zeroed again for every frame.
        std::fill (work.begin() + fftSize, work.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
            work[(size_t) i] = mono[s + i] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        for (size_t k = 0; k < pitchClass.size(); ++k)
            if (pitchClass[k] >= 0 && std::isfinite (work[k]))
                chroma[(size_t) pitchClass[k]] += work[k];
    }

    double total = 0.0;
    for (auto v : chroma)
        total += v;
    // Silence or non-finite magnitudes give the empty estimate instead of a meaningless key.
    if (! std::isfinite (total) || total < 1e-6)
        return {};

    std::array<float, 12> normalised {};
    for (size_t i = 0; i < 12; ++i)
        normalised[i] = (float) (chroma[i] / total);

    KeyEstimate best;
    // Below any correlation (at least -1), so the first candidate always becomes best; ties keep
    // the earlier one, major before minor and lower tonics first.
    float bestR = -2.0f;
    for (int scale = 0; scale < 2; ++scale)
    {
        const auto& profile = scale == 0 ? majorKeyProfile : minorKeyProfile;
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const float r = profileCorrelation (normalised, profile, tonic);
            if (r > bestR)
            {
                bestR = r;
                best.keyIndex = tonic;
                best.minor = scale == 1;
            }
        }
    }
    // A negative best correlation becomes confidence 0.
    best.confidence = std::clamp (bestR, 0.0f, 1.0f);
    return best;
}

float profileCorrelation (const std::array<float, 12>& chroma, const std::array<float, 12>& profile,
                          int tonic)
{
    tonic = ((tonic % 12) + 12) % 12;
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double x = chroma[(size_t) i];
        // The profile is rotated so that its tonic weight lines up with pitch class `tonic`.
        const double y = profile[(size_t) ((i - tonic + 12) % 12)];
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    // Pearson correlation over the 12 pairs; a flat chroma or profile makes the denominator zero.
    const double den = std::sqrt ((12.0 * syy - sy * sy) * (12.0 * sxx - sx * sx));
    // Written as ! (den >= 1e-9) so that a NaN also gives 0.
    if (! (den >= 1e-9) || ! std::isfinite (den))
        return 0.0f;
    return (float) ((12.0 * sxy - sx * sy) / den);
}

std::string keyName (const KeyEstimate& key)
{
    static const char* const majorNames[] { "C", "C#", "D", "Eb", "E", "F",
                                            "F#", "G", "Ab", "A", "Bb", "B" };
    static const char* const minorNames[] { "Cm", "C#m", "Dm", "Ebm", "Em", "Fm",
                                            "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    // Guards the array lookup; any index outside 0..11 prints "?".
    if (key.keyIndex < 0 || key.keyIndex > 11)
        return "?";
    return key.minor ? minorNames[key.keyIndex] : majorNames[key.keyIndex];
}
} // namespace qora
