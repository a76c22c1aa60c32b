#include "AnalysisFixtures.h"
#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/LoopAnalysis.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/TempoDetector.h"
#include "engine/slicer/Wsola.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <complex>

using namespace qora;

namespace
{
constexpr double rate = 44100.0;

/** Kicks and clicks over a chord, with a different right channel: several seconds, so the
    detection function spans many work items and their boundaries. */
juce::AudioBuffer<float> busyLoop (int channels, int seconds)
{
    const int frames = seconds * (int) rate;
    auto b = test::makeChord (channels, frames, rate, { 220.0, 261.63, 329.63 }, 0.05f);
    const auto clicks = test::makeClickTrain (1, seconds * 4, (int) rate / 4, 400);
    for (int c = 0; c < channels; ++c)
        b.addFrom (c, 0, clicks, 0, 0, std::min (clicks.getNumSamples(), frames), c == 1 ? -0.7f : 1.0f);
    return b;
}

/** The spectral flux as one sequential walk over the whole signal (every frame after the one
    before), to hold the shared, work-item-split computation against. */
std::vector<float> referenceFlux (const std::vector<float>& mono)
{
    const int size = 1024, hop = 256;
    juce::dsp::FFT fft (10);
    const auto window = makeHannWindow (size);
    std::vector<std::complex<float>> work ((size_t) size), spectrum ((size_t) size);
    std::vector<float> prev (512, 0.0f), flux;
    for (int s = 0; s + size <= (int) mono.size(); s += hop)
    {
        for (int i = 0; i < size; ++i)
            work[(size_t) i] = { mono[(size_t) (s + i)] * window[(size_t) i], 0.0f };
        fft.perform (work.data(), spectrum.data(), false);
        float sum = 0.0f;
        for (size_t k = 0; k < 512; ++k)
        {
            // Magnitudes compressed as log (1 + 100 |X|).
            const float mag = std::log1p (100.0f * std::sqrt (spectrum[k].real() * spectrum[k].real()
                                                              + spectrum[k].imag() * spectrum[k].imag()));
            if (mag - prev[k] > 0.0f)
                sum += mag - prev[k];
            prev[k] = mag;
        }
        flux.push_back (sum);
    }
    return flux;
}
} // namespace

TEST (LoopAnalysis, OnePassGivesWhatEachAnalysisGivesOnItsOwn)
{
    for (const int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        const auto loop = busyLoop (channels, 6);
        const auto mono = analysis::monoMix (loop);

        // The detection function, split into work items on one or two threads, is the same on
        // both and follows the sequential walk before smoothing (the smoothed ends are the raw
        // values; the detector's fast logarithm stays within 2e-5 of std::log1p per bin).
        const auto flux = referenceFlux (mono);
        std::vector<float> byThreads[2];
        for (const int threads : { 1, 2 })
        {
            OnsetFunction function;
            ASSERT_TRUE (computeOnsetFunction (mono.data(), (int32_t) mono.size(), function, {}, threads));
            ASSERT_EQ (function.smoothed.size(), flux.size());
            const auto near = [] (float a, float b) { return std::abs (a - b) <= 2e-4f * std::max (100.0f, std::abs (b)); };
            EXPECT_TRUE (near (function.smoothed.front(), flux.front()));
            EXPECT_TRUE (near (function.smoothed.back(), flux.back()));
            for (size_t i = 1; i + 1 < flux.size(); ++i)
                ASSERT_TRUE (near (function.smoothed[i], std::max (std::min (flux[i - 1], flux[i]),
                                                                   std::min (std::max (flux[i - 1], flux[i]), flux[i + 1]))))
                    << "frame " << i << ", " << threads << " thread(s)";
            byThreads[threads - 1] = function.smoothed;
        }
        EXPECT_EQ (byThreads[0], byThreads[1]);

        LoopAnalysis pass;
        ASSERT_TRUE (analyseLoop (loop, rate, pass));
        EXPECT_EQ (pass.mono, mono);
        const auto key = detectKey (loop, rate);
        EXPECT_EQ (pass.key.keyIndex, key.keyIndex);
        EXPECT_EQ (pass.key.minor, key.minor);
        EXPECT_EQ (pass.key.confidence, key.confidence);

        // Transients, tempo and groove pick from the one function exactly what they find alone.
        const auto transients = pickOnsets (pass.onsets, rate, 1.0f, 80.0f);
        EXPECT_EQ (transients, detectOnsets (loop, rate, 1.0f, 80.0f));
        EXPECT_GE (transients.size(), 20u);
        const auto tempo = estimateTempo (pass.onsets, rate), alone = estimateTempo (loop, rate);
        EXPECT_EQ (tempo.bpm, alone.bpm);
        EXPECT_EQ (tempo.confidence, alone.confidence);
        const auto groove = extractGroove (pass.onsets, rate, 120.0), grooveAlone = extractGroove (loop, rate, 120.0);
        EXPECT_EQ (groove.offsets, grooveAlone.offsets);
        EXPECT_EQ (groove.stepsWithOnsets, grooveAlone.stepsWithOnsets);

        // A slice classified from the shared mono mix has the features it has from the buffer.
        const auto fromMono = extractFeatures (pass.mono.data(), (int) pass.mono.size(), 11025, 30000, rate);
        const auto fromBuffer = extractFeatures (loop, 11025, 30000, rate);
        EXPECT_EQ (fromMono.rms, fromBuffer.rms);
        EXPECT_EQ (fromMono.sub, fromBuffer.sub);
        EXPECT_EQ (fromMono.high, fromBuffer.high);
        EXPECT_EQ (fromMono.attackMs, fromBuffer.attackMs);
        EXPECT_EQ (fromMono.lengthFrames, fromBuffer.lengthFrames);
    }
}

TEST (LoopAnalysis, NonFiniteSamplesCountAsSilenceForOnsetsToo)
{
    // One infinite sample used to make the detection function's mean infinite and silence every onset.
    const auto clean = test::makeClickTrain (2, 8, 11025, 4000);
    auto dirty = clean;
    dirty.setSample (0, 30000, std::numeric_limits<float>::quiet_NaN());
    dirty.setSample (1, 50000, std::numeric_limits<float>::infinity());
    const auto found = detectOnsets (dirty, rate, 1.0f, 80.0f);
    EXPECT_EQ (found.size(), detectOnsets (clean, rate, 1.0f, 80.0f).size());
    EXPECT_GE (found.size(), 6u);
}

TEST (LoopAnalysis, ACancelledPassStopsAndSaysSo)
{
    const auto loop = busyLoop (2, 4);
    std::atomic<bool> cancel { true };
    std::atomic<float> fraction { 0.0f };
    LoopAnalysis pass;
    EXPECT_FALSE (analyseLoop (loop, rate, pass, { &cancel, &fraction }));

    cancel = false;
    EXPECT_TRUE (analyseLoop (loop, rate, pass, { &cancel, &fraction, 0.5f, 1.0f }));
    EXPECT_EQ (fraction.load(), 1.0f);
    EXPECT_FALSE (pass.onsets.smoothed.empty());
}
