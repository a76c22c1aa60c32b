#include "AnalysisFixtures.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/SliceTags.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qora;

namespace
{
constexpr double sr = 44100.0;

SliceTag tagOf (const juce::AudioBuffer<float>& b, double rate = sr)
{
    return classify (extractFeatures (b, 0, b.getNumSamples(), rate));
}
} // namespace

TEST (SliceClassifier, WorkedExamplesGetTheirDrumClass)
{
    struct Case { juce::AudioBuffer<float> buffer; SliceTag tag; const char* what; };
    const Case cases[] {
        { test::makeNoise (1, 1764), SliceTags::hiHat, "40 ms noise" },
        { test::makeNoise (2, 44100), SliceTags::cymbal, "1 s noise" },
        { test::makeSine (1, 13230, sr, 55.0, 0.8f, 0.1), SliceTags::kick, "300 ms decaying 55 Hz" },
        { test::makeSine (1, 39690, sr, 55.0, 0.8f, 0.3), SliceTags::sub, "900 ms decaying 55 Hz" },
        { test::makeSine (1, 88200, sr, 1000.0, 0.5f), SliceTags::vocal, "2 s 1 kHz" },
        { test::makeSine (2, 88200, sr, 440.0, 0.5f), SliceTags::sub, "2 s 440 Hz" },
        { test::makeNoise (1, 63), SliceTags::none, "63 frames" },
        { test::makeSine (1, 63, sr, 55.0, 0.8f), SliceTags::none, "63 frames of sine" },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) tagOf (c.buffer), (int) c.tag) << c.what;
}

TEST (SliceClassifier, FeaturesOfASteadyKilohertzSine)
{
    const auto sine = test::makeSine (1, 88200, sr, 1000.0, 0.5f);
    const auto f = extractFeatures (sine, 0, 88200, sr);
    EXPECT_EQ (f.lengthFrames, 88200);
    EXPECT_EQ (f.sampleRate, sr);
    EXPECT_NEAR (f.rms, 0.5f / std::sqrt (2.0f), 0.002f);
    EXPECT_NEAR (f.mid, 0.96f, 0.03f);
    EXPECT_NEAR (f.highMid, 0.24f, 0.03f);
    EXPECT_NEAR (f.sub + f.low, 0.17f, 0.03f);
    EXPECT_NEAR (f.zeroCrossingRate, 0.045f, 0.001f);
    EXPECT_LT (f.attackMs, 1.0f);
    EXPECT_LT (f.high, 0.04f);
}

TEST (SliceClassifier, OnlyTheFirstHalfSecondIsAnalysedAndLengthIsTheWholeSlice)
{
    auto b = test::makeSine (1, 88200, sr, 55.0, 0.8f);
    // Noise in the second second must not change anything.
    auto noisy = b;
    auto noise = test::makeNoise (1, 44100);
    noisy.copyFrom (0, 44100, noise, 0, 0, 44100);
    const auto a = extractFeatures (b, 0, 88200, sr), c = extractFeatures (noisy, 0, 88200, sr);
    EXPECT_EQ (a.lengthFrames, 88200);
    EXPECT_EQ (a.rms, c.rms);
    EXPECT_EQ (a.high, c.high);
    EXPECT_EQ (a.zeroCrossingRate, c.zeroCrossingRate);

    // A range that runs past the end is limited to the sample; a negative start starts at 0.
    const auto clipped = extractFeatures (b, -100, 200000, sr);
    EXPECT_EQ (clipped.lengthFrames, 88200);
    EXPECT_EQ (clipped.rms, a.rms);
    EXPECT_EQ (extractFeatures (b, 44100, 44200, sr).lengthFrames, 100);
}

TEST (SliceClassifier, AttackIsTheFirstSampleAtNinetyPercentOfThePeak)
{
    juce::AudioBuffer<float> b (1, 4410);
    b.clear();
    b.setSample (0, 441, 0.5f);  // below 90 % of the peak
    b.setSample (0, 882, -0.95f); // reaches 90 % of 1.0
    b.setSample (0, 1323, 1.0f);
    const auto f = extractFeatures (b, 0, 4410, sr);
    EXPECT_NEAR (f.attackMs, 20.0f, 1e-4f);
    EXPECT_NEAR (f.zeroCrossingRate, 2.0f / 4410.0f, 1e-7f);
}

TEST (SliceClassifier, BandRmsFollowsTheBands)
{
    const auto sine = test::makeSine (1, 22050, sr, 1000.0, 1.0f);
    const float* s = sine.getReadPointer (0);
    const float full = bandRms (s, 22050, sr, 0.0, 0.0); // no filter at all
    EXPECT_NEAR (full, 1.0f / std::sqrt (2.0f), 0.001f);
    EXPECT_GT (bandRms (s, 22050, sr, 400.0, 2000.0) / full, 0.9f);
    EXPECT_LT (bandRms (s, 22050, sr, 0.0, 100.0) / full, 0.02f);
    EXPECT_LT (bandRms (s, 22050, sr, 6000.0, 0.45 * sr) / full, 0.04f); // 12 dB/octave
    // A low-pass at or above Nyquist is not used.
    EXPECT_FLOAT_EQ (bandRms (s, 22050, sr, 0.0, sr), full);
}

TEST (SliceClassifier, BandRmsBadInput)
{
    const auto sine = test::makeSine (1, 4410, sr, 1000.0, 1.0f);
    const float* s = sine.getReadPointer (0);
    EXPECT_EQ (bandRms (nullptr, 100, sr, 0.0, 100.0), 0.0f);
    EXPECT_EQ (bandRms (s, 0, sr, 0.0, 100.0), 0.0f);
    EXPECT_EQ (bandRms (s, -5, sr, 0.0, 100.0), 0.0f);
    EXPECT_EQ (bandRms (s, 4410, 0.0, 100.0, 400.0), 0.0f);
    EXPECT_EQ (bandRms (s, 4410, -1.0, 100.0, 400.0), 0.0f);
    EXPECT_EQ (bandRms (s, 4410, std::numeric_limits<double>::quiet_NaN(), 100.0, 400.0), 0.0f);
    // The high band of an 8 kHz file starts above its Nyquist frequency: nothing there.
    EXPECT_EQ (bandRms (s, 4410, 8000.0, 6000.0, 3600.0), 0.0f);
}

TEST (SliceClassifier, BadInputGivesUnclassifiedSlices)
{
    const auto noise = test::makeNoise (2, 4410);
    struct Case { juce::AudioBuffer<float> buffer; int start, end; double rate; const char* what; };
    std::vector<Case> cases {
        { noise, 100, 100, sr, "empty range" },
        { noise, 200, 100, sr, "inverted range" },
        { noise, 5000, 6000, sr, "range past the end" },
        { noise, -500, -100, sr, "range before the start" },
    };
    for (auto& c : test::badAnalysisInputs (noise))
        cases.push_back ({ c.buffer, 0, std::max (c.buffer.getNumSamples(), 100), c.rate, c.what });
    for (const auto& c : cases)
    {
        const auto f = extractFeatures (c.buffer, c.start, c.end, c.rate);
        EXPECT_EQ (f.rms, 0.0f) << c.what;
        EXPECT_EQ (f.sub + f.low + f.mid + f.highMid + f.high, 0.0f) << c.what;
        EXPECT_EQ (f.zeroCrossingRate, 0.0f) << c.what;
        EXPECT_EQ ((int) classify (f), 0) << c.what;
    }
}

TEST (SliceClassifier, NonFiniteSamplesCountAsSilence)
{
    const auto kick = test::makeSine (1, 13230, sr, 55.0, 0.8f, 0.1);
    const auto f = extractFeatures (test::withNonFinite (kick, 503), 0, 13230, sr);
    for (float v : { f.rms, f.sub, f.low, f.mid, f.highMid, f.high, f.zeroCrossingRate, f.attackMs })
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_GT (f.rms, 0.0f);
}

TEST (SliceClassifier, DecisionListOnHandMadeFeatures)
{
    auto features = [] (double ms, float sub, float low, float mid, float highMid, float high, float zcr,
                        float attack = 2.0f) {
        SliceFeatures f;
        f.sampleRate = 1000.0; // one frame per millisecond
        f.lengthFrames = (int32_t) ms;
        f.sub = sub;
        f.low = low;
        f.mid = mid;
        f.highMid = highMid;
        f.high = high;
        f.zeroCrossingRate = zcr;
        f.attackMs = attack;
        f.rms = 0.1f;
        return f;
    };
    struct Case { SliceFeatures f; SliceTag tag; const char* what; };
    const Case cases[] {
        { features (100, 0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.3f), SliceTags::hiHat, "short bright noise" },
        { features (800, 0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.3f), SliceTags::cymbal, "long bright noise" },
        { features (400, 0.1f, 0.1f, 0.1f, 0.5f, 0.2f, 0.3f), SliceTags::cymbal, "medium bright noise" },
        { features (200, 0.6f, 0.3f, 0.1f, 0.0f, 0.0f, 0.01f), SliceTags::kick, "short low" },
        { features (700, 0.6f, 0.3f, 0.1f, 0.0f, 0.0f, 0.01f), SliceTags::sub, "long low" },
        { features (150, 0.1f, 0.1f, 0.5f, 0.3f, 0.1f, 0.2f, 3.0f), SliceTags::snare, "fast mid attack" },
        { features (150, 0.1f, 0.1f, 0.5f, 0.3f, 0.1f, 0.2f, 25.0f), SliceTags::clap, "slow mid attack" },
        { features (150, 0.1f, 0.4f, 0.5f, 0.3f, 0.1f, 0.2f, 10.0f), SliceTags::tom, "medium attack, more low" },
        { features (150, 0.1f, 0.2f, 0.5f, 0.3f, 0.1f, 0.2f, 10.0f), SliceTags::snare, "medium attack, less low" },
        { features (150, 0.0f, 0.5f, 0.2f, 0.1f, 0.0f, 0.07f), SliceTags::tom, "low band, slow crossings" },
        { features (1000, 0.0f, 0.2f, 0.5f, 0.2f, 0.0f, 0.07f), SliceTags::vocal, "long mid" },
        { features (1000, 0.0f, 0.2f, 0.3f, 0.2f, 0.0f, 0.04f), SliceTags::melody, "long tonal" },
        { features (1000, 0.0f, 0.2f, 0.3f, 0.2f, 0.0f, 0.09f), SliceTags::fx, "long other" },
        { features (500, 0.0f, 0.2f, 0.3f, 0.2f, 0.0f, 0.09f), SliceTags::perc, "short other" },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) classify (c.f), (int) c.tag) << c.what;

    auto quiet = features (500, 0.6f, 0.3f, 0.1f, 0.0f, 0.0f, 0.01f);
    quiet.rms = 0.00009f;
    EXPECT_EQ ((int) classify (quiet), 0);
}

TEST (SliceTags, NamesChipsAndColours)
{
    struct Row { const char* name; const char* chip; uint32_t colour; };
    const Row rows[] {
        { "Slice", "?", 0xFF707070 },   { "Kick", "KCK", 0xFFE85D2C },  { "Snare", "SNR", 0xFFE8B85D },
        { "Hi-Hat", "HH", 0xFF7DD0E8 },  { "Clap", "CLP", 0xFFE89B5D },  { "Tom", "TOM", 0xFFB85D2C },
        { "Cymbal", "CYM", 0xFF5DA8E8 }, { "Sub", "SUB", 0xFF8B3A12 },   { "Vocal", "VOX", 0xFFC07DE8 },
        { "Melody", "MEL", 0xFF7DE89B }, { "FX", "FX", 0xFFE85DA8 },     { "Perc", "PRC", 0xFFB0B0B0 },
    };
    for (int t = 0; t < 12; ++t)
    {
        EXPECT_STREQ (tagName ((SliceTag) t), rows[t].name);
        EXPECT_STREQ (tagChip ((SliceTag) t), rows[t].chip);
        EXPECT_EQ (tagColour ((SliceTag) t), rows[t].colour);
    }
    for (int t : { 12, 100, 255 })
    {
        EXPECT_STREQ (tagName ((SliceTag) t), "Slice");
        EXPECT_STREQ (tagChip ((SliceTag) t), "?");
        EXPECT_EQ (tagColour ((SliceTag) t), 0xFF707070u);
    }
}
