// Onsets, tempo and groove on short drum loops rendered from General MIDI kits and a Hydrogen kit,
// whose note times are known (tests/engine/slicer/fixtures/loops, written by
// bench/devset/render_loops.py --fixtures).

#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/TempoDetector.h"

#include "engine/slicer/AnalysisSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qora;

namespace
{
struct Loop
{
    std::string name;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    nlohmann::json truth;
    OnsetFunction function;

    /** Where the hits start (seconds), hits closer than 30 ms taken as one; those in the last
        30 ms are left out (no analysis frame covers them). The hit on the loop's first sample
        counts. */
    std::vector<double> truthOnsets() const
    {
        std::vector<double> times;
        for (const auto& n : truth["notes"])
            times.push_back (n["attack"].get<double>());
        std::sort (times.begin(), times.end());
        std::vector<double> merged;
        for (const double t : times)
            if (merged.empty() || t - merged.back() >= 0.030)
                merged.push_back (t);
        std::vector<double> kept;
        const double seconds = audio.getNumSamples() / rate;
        for (const double t : merged)
            if (t < seconds - 0.030)
                kept.push_back (t);
        return kept;
    }
};

const juce::File fixtureDir()
{
    return juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/slicer/fixtures/loops");
}

Loop loadLoop (const std::string& name)
{
    Loop loop;
    loop.name = name;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto wav = fixtureDir().getChildFile (name + ".wav");
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    if (reader == nullptr)
        return loop;
    loop.rate = reader->sampleRate;
    loop.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&loop.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    std::ifstream json (fixtureDir().getChildFile (name + ".json").getFullPathName().toStdString());
    loop.truth = nlohmann::json::parse (json);
    const auto mono = analysis::monoMix (loop.audio);
    computeOnsetFunction (mono.data(), (int32_t) mono.size(), loop.function);
    return loop;
}

const std::vector<std::string> fixtureNames { "gm_straight16_110_1bar", "gm_swing16_92_2bars",
                                              "gm_halftime_150_2bars",  "gm_waltz_120_2bars",
                                              "gm_late10_120_1bar",     "kit_straight8_100_1bar" };

/** Matches each truth onset with the nearest unused detection within 30 ms. */
struct Score
{
    int hits = 0, misses = 0, falsePositives = 0;
    double absErrorSum = 0.0;

    void add (const std::vector<double>& truth, const std::vector<double>& found)
    {
        std::vector<bool> used (found.size(), false);
        for (const double t : truth)
        {
            int best = -1;
            for (size_t i = 0; i < found.size(); ++i)
                if (! used[i] && std::abs (found[i] - t) < 0.030
                    && (best < 0 || std::abs (found[i] - t) < std::abs (found[(size_t) best] - t)))
                    best = (int) i;
            if (best < 0)
            {
                ++misses;
                continue;
            }
            used[(size_t) best] = true;
            ++hits;
            absErrorSum += std::abs (found[(size_t) best] - t);
        }
        for (const bool u : used)
            falsePositives += u ? 0 : 1;
    }
    double recall() const { return hits / (double) std::max (1, hits + misses); }
    double precision() const { return hits / (double) std::max (1, hits + falsePositives); }
    double meanErrorMs() const { return hits > 0 ? absErrorSum / hits * 1000.0 : 1.0e9; }
};
} // namespace

TEST (RenderedLoopAccuracy, TransientOnsetsFindTheHitsAtTheirAttacks)
{
    Score all;
    for (const auto& name : fixtureNames)
    {
        const auto loop = loadLoop (name);
        ASSERT_GT (loop.audio.getNumSamples(), 0) << name;
        const auto onsets = pickOnsets (loop.function, loop.rate, 1.0f, 80.0f);
        std::vector<double> found;
        for (const auto o : onsets)
            found.push_back (o / loop.rate);
        Score one;
        one.add (loop.truthOnsets(), found);
        all.add (loop.truthOnsets(), found);
        EXPECT_GE (one.recall(), 0.9) << name;
        EXPECT_LE (one.meanErrorMs(), 3.0) << name;
    }
    EXPECT_GE (all.recall(), 0.95);
    EXPECT_GE (all.precision(), 0.95);
    EXPECT_LE (all.meanErrorMs(), 2.0);
}

TEST (RenderedLoopAccuracy, TempoOfLoopsOfKnownLength)
{
    // Straight, swung, half-time and 3/4 loops: the truth's tempo within 2 %. Reliable unless
    // another reading fits as well: the half-time loop at 150 is also a loop of 16th-note hats
    // at 75 (the same metre at half the tempo), and the bar at 120 whose off-beats are 10 ms late
    // also fits a reading of the other metre about as well, which scores at least half as well.
    for (const auto& name : fixtureNames)
    {
        const auto loop = loadLoop (name);
        const double bpm = loop.truth["bpm"].get<double>();
        const auto estimate = estimateTempo (loop.function, loop.rate, 60.0, 200.0);
        EXPECT_NEAR (estimate.bpm / bpm, 1.0, 0.02) << name << ": " << estimate.bpm;
        EXPECT_GE (estimate.confidence, 0.7) << name;
        EXPECT_EQ (estimate.reliable, name != "gm_halftime_150_2bars" && name != "gm_late10_120_1bar") << name;
        // The same from the audio alone.
        EXPECT_EQ (estimateTempo (loop.audio, loop.rate, 60.0, 200.0).bpm, estimate.bpm) << name;
    }
}

TEST (RenderedLoopAccuracy, GrooveOfHitsTenMillisecondsLate)
{
    // The off-beat 8ths (steps 2, 6, 10, 14) are 10 ms late at 120 BPM (0.08 of a 16th). Every
    // rendered hit also starts 1.5 to 2.9 ms after its note (the synthesizer's 64-sample blocks),
    // so the on-beat steps read that much and the late ones 10 ms more, and the hit on step 0 (the
    // loop's start) as much as the other on-beat steps.
    const auto loop = loadLoop ("gm_late10_120_1bar");
    const auto groove = extractGroove (loop.function, loop.rate, 120.0);
    const double sixteenthMs = 125.0;
    double onBeat = 0.0, late = 0.0;
    for (int step = 2; step < 16; step += 2)
    {
        const double ms = groove.offsets[(size_t) step] * sixteenthMs;
        (step % 4 == 2 ? late : onBeat) += ms / (step % 4 == 2 ? 4.0 : 3.0);
        EXPECT_GT (ms, step % 4 == 2 ? 9.0 : 0.0) << step;
        EXPECT_LT (ms, step % 4 == 2 ? 15.0 : 5.0) << step;
    }
    EXPECT_NEAR (late - onBeat, 10.0, 1.5);
    EXPECT_NEAR (onBeat, 2.2, 1.5);
    EXPECT_GT (groove.offsets[0] * sixteenthMs, 0.0);
    EXPECT_LT (groove.offsets[0] * sixteenthMs, 5.0);
    EXPECT_EQ (groove.stepsWithOnsets, 8);
}
