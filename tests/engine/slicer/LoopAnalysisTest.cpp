#include "AnalysisFixtures.h"
#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/LoopAnalysis.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/TempoDetector.h"
#include "engine/slicer/Wsola.h"

#include <gtest/gtest.h>

#include <algorithm>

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

/** The same audio `frames` later, silence before it. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& b, int frames)
{
    juce::AudioBuffer<float> out (b.getNumChannels(), b.getNumSamples() + frames);
    out.clear();
    for (int c = 0; c < b.getNumChannels(); ++c)
        out.copyFrom (c, frames, b, c, 0, b.getNumSamples());
    return out;
}

/** The detection function of `buffer`'s mono mix, on one thread or two (they must agree). */
std::vector<float> detectionFunction (const juce::AudioBuffer<float>& buffer)
{
    const auto mono = analysis::monoMix (buffer);
    std::vector<float> byThreads[2];
    for (const int threads : { 1, 2 })
    {
        OnsetFunction function;
        EXPECT_TRUE (computeOnsetFunction (mono.data(), (int32_t) mono.size(), function, {}, threads));
        byThreads[threads - 1] = function.smoothed;
    }
    EXPECT_EQ (byThreads[0], byThreads[1]) << "one thread and two give different functions";
    return byThreads[0];
}
} // namespace

TEST (LoopAnalysis, OnePassGivesWhatEachAnalysisGivesOnItsOwn)
{
    for (const int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        const auto loop = busyLoop (channels, 6);
        const auto mono = analysis::monoMix (loop);

        // The detection function (computed in work items, on one thread or two) of the same
        // audio a whole number of analysis hops (256 frames) later is the same function, that
        // many frames later: where the work items begin in the audio changes nothing. The first
        // two frames lean on the silence before the audio, so they are left out. (It is a
        // function of the mono mix, so one channel count shows it.)
        if (channels == 1)
        {
            const auto function = detectionFunction (loop);
            constexpr int hops = 37;
            const auto later = detectionFunction (delayed (loop, hops * 256));
            ASSERT_EQ (later.size(), function.size() + hops);
            for (size_t i = 2; i < function.size(); ++i)
                ASSERT_NEAR (later[i + hops], function[i], 1e-3f + 1e-5f * function[i]) << "frame " << i;
            EXPECT_GT (*std::max_element (function.begin(), function.end()), 10.0f);
        }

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

TEST (LoopAnalysis, TheDetectionFunctionRisesOnlyWhereTheAudioChanges)
{
    // Six seconds, so the function spans many work items. The function is the rise of the
    // spectrum from one frame to the next: nothing for silence; for a tone whose period (32
    // frames) divides the hop, every frame sees the same samples, so only the first frame
    // rises (from nothing before it); for clicks in silence, only the frames whose 1024-frame
    // window reaches a click.
    const int frames = 6 * (int) rate;
    juce::AudioBuffer<float> silence (1, frames), tone (1, frames);
    silence.clear();
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (i % 32) / 32.0));

    const auto quiet = detectionFunction (silence);
    ASSERT_EQ (quiet.size(), (size_t) (frames - 1024) / 256 + 1);
    EXPECT_TRUE (std::all_of (quiet.begin(), quiet.end(), [] (float v) { return v == 0.0f; }));

    const auto steady = detectionFunction (tone);
    EXPECT_GT (steady[0], 10.0f);
    for (size_t i = 1; i < steady.size(); ++i)
        ASSERT_LT (steady[i], 1e-3f) << "frame " << i;

    const int clickAt[] = { 30000, 100000, 200011 };
    const auto clicks = test::makeClicks (1, frames, { clickAt[0], clickAt[1], clickAt[2] });
    const auto hits = detectionFunction (clicks);
    for (const int at : clickAt)
    {
        // Frames whose window [256 f, 256 f + 1024) reaches the click's 400 frames.
        const int first = (at - 1024) / 256 + 1, last = (at + 399) / 256;
        const auto peak = std::max_element (hits.begin() + first - 1, hits.begin() + last + 2);
        EXPECT_GT (*peak, 10.0f) << "click at " << at;
        EXPECT_GE (peak - hits.begin(), first) << "click at " << at;
        EXPECT_LE (peak - hits.begin(), last) << "click at " << at;
    }
    // Elsewhere nothing: a frame's value (smoothed over its neighbours) depends on the windows
    // of frames f - 2 .. f + 1.
    for (int f = 0; f < (int) hits.size(); ++f)
    {
        const bool reaches = std::any_of (std::begin (clickAt), std::end (clickAt), [f] (int at) {
            return 256 * (f - 2) < at + 400 && 256 * (f + 1) + 1024 > at;
        });
        if (! reaches)
        {
            ASSERT_EQ (hits[(size_t) f], 0.0f) << "frame " << f;
        }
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
