/*
 * Tests the slice analysis chain: extractFeatures turns a frame range of a buffer into
 * SliceFeatures, and classify maps those to a SliceTag, with bandRms and classifyDrum also checked
 * on their own. Made-up signals from the fixtures, noise and steady or decaying sines, go through
 * extraction and then classification and are compared with expected tags. Hand-built feature sets
 * probe the rule boundaries that are decided before the drum model. Bad ranges, rates and
 * non-finite samples must give zeroed features and tag 0. The tag name, chip and colour lookups
 * are checked for every value, and a last test runs the model over the one-shots listed in a CSV.
 */
#include "AnalysisFixtures.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/SliceTags.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace qora;

namespace
{
// Default rate for every made-up signal: 44100 frames is one second, so 1764 frames is 40 ms and
// 13230 frames is 300 ms.
constexpr double sr = 44100.0;

// Classifies the whole buffer as one slice: features over frames [0, numSamples), then classify.
// The one-shot test at the end follows the same path.
SliceTag tagOf (const juce::AudioBuffer<float>& b, double rate = sr)
{
    return classify (extractFeatures (b, 0, b.getNumSamples(), rate));
}
} // namespace

TEST (SliceClassifier, WorkedExamplesGetTheirDrumClass)
{
    struct Case { juce::AudioBuffer<float> buffer; SliceTag tag; const char* what; };
    // The two 63-frame cases expect none whatever their content, so a slice that short stays
    // unclassified. A steady 2 s tone is Vocal at 1 kHz but Sub at 440 Hz, so for long steady
    // sounds the bands decide, not length alone.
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
    // Tags are compared as ints so a mismatch prints as a number, followed by the case
    // description.
    for (const auto& c : cases)
        EXPECT_EQ ((int) tagOf (c.buffer), (int) c.tag) << c.what;
}

TEST (SliceClassifier, FeaturesOfASteadyKilohertzSine)
{
    const auto sine = test::makeSine (1, 88200, sr, 1000.0, 0.5f);
    const auto f = extractFeatures (sine, 0, 88200, sr);
    EXPECT_EQ (f.lengthFrames, 88200);
    EXPECT_EQ (f.sampleRate, sr);
    // A sine of peak A has RMS A/√2: 0.5 / 1.414 ≈ 0.354.
    EXPECT_NEAR (f.rms, 0.5f / std::sqrt (2.0f), 0.002f);
    EXPECT_NEAR (f.mid, 0.96f, 0.03f);
    EXPECT_NEAR (f.highMid, 0.24f, 0.03f);
    // Checked as a sum, so the test does not depend on where the split between the two lowest
    // bands lies.
    EXPECT_NEAR (f.sub + f.low, 0.17f, 0.03f);
    // A 1 kHz sine crosses zero twice per cycle, 2000 times a second: 2000 / 44100 ≈ 0.0454 per
    // frame.
    EXPECT_NEAR (f.zeroCrossingRate, 0.045f, 0.001f);
    // A steady sine reaches 90 % of its peak within its first quarter cycle, 0.25 ms at 1 kHz.
    EXPECT_LT (f.attackMs, 1.0f);
    EXPECT_LT (f.high, 0.04f);
}

TEST (SliceClassifier, OnlyTheFirstHalfSecondIsAnalysedAndLengthIsTheWholeSlice)
{
    auto b = test::makeSine (1, 88200, sr, 55.0, 0.8f);
    // Noise in the second second must not change anything.
    auto noisy = b;
    auto noise = test::makeNoise (1, 44100);
    // Overwrites frames 44100 to 88199 of channel 0 with noise, so only the second second differs.
    noisy.copyFrom (0, 44100, noise, 0, 0, 44100);
    const auto a = extractFeatures (b, 0, 88200, sr), c = extractFeatures (noisy, 0, 88200, sr);
    EXPECT_EQ (a.lengthFrames, 88200);
    // Exact equality holds only if no frame from 44100 on enters rms, high or the crossing rate,
    // while lengthFrames still counts all 88200.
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
    // The peak is 1.0 at frame 1323, so the threshold is 0.9 in magnitude. Frame 441 (0.5) stays
    // below it and frame 882 (|−0.95|) reaches it, so the sign does not matter. 882 / 44100 s = 20
    // ms.
    EXPECT_NEAR (f.attackMs, 20.0f, 1e-4f);
    // The expected rate is two crossings divided by the 4410 frames of the range.
    EXPECT_NEAR (f.zeroCrossingRate, 2.0f / 4410.0f, 1e-7f);
}

TEST (SliceClassifier, BandRmsFollowsTheBands)
{
    const auto sine = test::makeSine (1, 22050, sr, 1000.0, 1.0f);
    const float* s = sine.getReadPointer (0);
    // Both edges at 0 mean neither a high-pass nor a low-pass, so this is the plain RMS of the
    // signal.
    const float full = bandRms (s, 22050, sr, 0.0, 0.0); // no filter at all
    EXPECT_NEAR (full, 1.0f / std::sqrt (2.0f), 0.001f);
    EXPECT_GT (bandRms (s, 22050, sr, 400.0, 2000.0) / full, 0.9f);
    EXPECT_LT (bandRms (s, 22050, sr, 0.0, 100.0) / full, 0.02f);
    // 1 kHz lies log2(6) ≈ 2.6 octaves below the 6 kHz edge. At 12 dB per octave that is about 31
    // dB down, a ratio of about 0.028.
    EXPECT_LT (bandRms (s, 22050, sr, 6000.0, 0.45 * sr) / full, 0.04f); // 12 dB/octave
    // A low-pass at or above Nyquist is not used.
    EXPECT_FLOAT_EQ (bandRms (s, 22050, sr, 0.0, sr), full);
}

TEST (SliceClassifier, BandRmsBadInput)
{
    const auto sine = test::makeSine (1, 4410, sr, 1000.0, 1.0f);
    const float* s = sine.getReadPointer (0);
    // Null data, a count of zero or below, and a rate of zero, below zero or NaN all give 0 rather
    // than a non-finite RMS.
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
    // Each fixture case runs over its whole buffer, with the end kept at least 100 so that an
    // empty buffer still gets a non-empty range.
    for (auto& c : test::badAnalysisInputs (noise))
        cases.push_back ({ c.buffer, 0, std::max (c.buffer.getNumSamples(), 100), c.rate, c.what });
    for (const auto& c : cases)
    {
        const auto f = extractFeatures (c.buffer, c.start, c.end, c.rate);
        EXPECT_EQ (f.rms, 0.0f) << c.what;
        EXPECT_EQ (f.sub + f.low + f.mid + f.highMid + f.high, 0.0f) << c.what;
        EXPECT_EQ (f.zeroCrossingRate, 0.0f) << c.what;
        // Tag 0 is the unclassified entry, named "Slice" in the table test below.
        EXPECT_EQ ((int) classify (f), 0) << c.what;
    }
}

TEST (SliceClassifier, NonFiniteSamplesCountAsSilence)
{
    const auto kick = test::makeSine (1, 13230, sr, 55.0, 0.8f, 0.1);
    // Every feature must stay finite, and rms must stay above zero, so the finite samples are
    // still measured.
    const auto f = extractFeatures (test::withNonFinite (kick, 503), 0, 13230, sr);
    for (float v : { f.rms, f.sub, f.low, f.mid, f.highMid, f.high, f.zeroCrossingRate, f.attackMs })
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_GT (f.rms, 0.0f);
}

// Long sounds that hold their level, and pure tones under 100 Hz (Sub when long and slowly
// decaying, else Kick), are decided by rule before the drum model; hand-made features on either
// side of each boundary.
TEST (SliceClassifier, LongSteadySoundsAreDecidedByTheirBands)
{
    // The defaults describe a one-second sound holding its level (tail 0 dB, flatness −3) with
    // weight in the middle bands. Each case overrides only the fields it names.
    struct Sound
    {
        double ms = 1000.0;
        float tailDb = 0.0f, flatness = -3.0f;
        float sub = 0.0f, low = 0.2f, mid = 0.3f, highMid = 0.2f, high = 0.0f, zcr = 0.04f;
    };
    auto features = [] (const Sound& s) {
        SliceFeatures f;
        // At this rate lengthFrames equals the length in ms, so .ms = 699 gives 699 frames.
        f.sampleRate = 1000.0; // one frame per millisecond
        f.lengthFrames = (int32_t) s.ms;
        f.rms = 0.1f;
        f.sub = s.sub;
        f.low = s.low;
        f.mid = s.mid;
        f.highMid = s.highMid;
        f.high = s.high;
        f.zeroCrossingRate = s.zcr;
        // The tail level is stored as dB divided by 60, so −12.5 dB becomes about −0.208.
        f.timbre[Timbre::tailLevel] = s.tailDb / 60.0f;
        f.timbre[Timbre::wholeFlatness] = s.flatness;
        return f;
    };
    // The drum model answers only the seven drum classes, so any of these four tags shows that a
    // rule decided.
    const auto byRuleOnly = [] (SliceTag t) {
        return t == SliceTags::sub || t == SliceTags::vocal || t == SliceTags::melody || t == SliceTags::fx;
    };
    struct Case { Sound sound; SliceTag tag; const char* what; };
    // Boundaries shown: level held down to 3 dB (−2.9 by rule, −3.1 by model); at least 700 ms;
    // Sub needs sub near 0.93 (0.93 passes, 0.9 does not) and a tail above about −12 dB (−11.9
    // gives Sub, −12.5 gives Kick); a decaying low tone keeps Sub at flatness −3 but loses it at
    // −1.4.
    const Case byRule[] {
        { { .flatness = -0.2f, .sub = 0.1f, .low = 0.1f, .mid = 0.1f, .highMid = 0.5f, .high = 0.5f, .zcr = 0.3f },
          SliceTags::cymbal, "steady bright noise" },
        { { .sub = 0.7f, .low = 0.2f, .zcr = 0.01f }, SliceTags::sub, "steady, low bands" },
        { { .low = 0.2f, .mid = 0.5f, .highMid = 0.2f, .zcr = 0.07f }, SliceTags::vocal, "steady, mid band" },
        { { .zcr = 0.04f }, SliceTags::melody, "steady, slow crossings" },
        { { .zcr = 0.09f }, SliceTags::fx, "steady, fast crossings" },
        { { .tailDb = -2.9f, .flatness = -0.5f, .zcr = 0.09f }, SliceTags::fx, "2.9 dB down is still steady" },
        { { .tailDb = -7.5f, .sub = 0.95f, .low = 0.3f, .zcr = 0.003f }, SliceTags::sub, "slowly decaying tone under 100 Hz" },
        { { .tailDb = -11.9f, .sub = 0.93f, .zcr = 0.003f }, SliceTags::sub, "just within the sub limits" },
        { { .tailDb = -12.5f, .sub = 0.95f, .zcr = 0.003f }, SliceTags::kick, "pure low tone decaying like a kick" },
        { { .ms = 300.0, .tailDb = -20.0f, .sub = 0.93f, .zcr = 0.003f }, SliceTags::kick, "short pure low tone" },
    };
    for (const auto& c : byRule)
        EXPECT_EQ ((int) classify (features (c.sound)), (int) c.tag) << c.what;

    // The tag fields are not read here. Each case passes if classify returns no rule-only tag and
    // agrees with classifyDrum.
    const Case byModel[] {
        { { .tailDb = -3.1f, .zcr = 0.09f }, 0, "decays more than 3 dB" },
        { { .tailDb = -7.5f, .sub = 0.9f, .zcr = 0.003f }, 0, "decaying, not enough under 100 Hz" },
        { { .tailDb = -7.5f, .flatness = -1.4f, .sub = 0.95f, .zcr = 0.003f }, 0, "low and decaying, but noisy" },
        { { .ms = 699.0, .zcr = 0.04f }, 0, "shorter than 700 ms" },
    };
    for (const auto& c : byModel)
    {
        const auto f = features (c.sound);
        EXPECT_FALSE (byRuleOnly (classify (f))) << c.what;
        EXPECT_EQ ((int) classify (f), (int) classifyDrum (f)) << c.what;
    }

    auto quiet = features ({ .sub = 0.7f, .zcr = 0.01f });
    // Below this level nothing is classified, even for features the Sub rule would take.
    quiet.rms = 0.00009f;
    EXPECT_EQ ((int) classify (quiet), 0);
    auto noRate = features ({});
    // A NaN rate leaves the length undefined in time, and the result is tag 0.
    noRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ ((int) classify (noRate), 0);
}

// The drum model answers one of the seven drum classes for anything, also for measures that are
// out of range or not numbers, and the same answer every time.
TEST (SliceClassifier, DrumModelAlwaysAnswersADrumClass)
{
    const SliceTag drums[] { SliceTags::kick, SliceTags::snare, SliceTags::hiHat, SliceTags::clap,
                             SliceTags::tom, SliceTags::cymbal, SliceTags::perc };
    const float values[] { 0.0f, -1e30f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity() };
    for (const float v : values)
    {
        SliceFeatures f;
        f.sampleRate = 44100.0;
        f.lengthFrames = 4410;
        f.rms = 0.1f;
        // Every timbre measure gets the same value, NaN and both infinities included.
        f.timbre.fill (v);
        const auto tag = classifyDrum (f);
        EXPECT_NE (std::find (std::begin (drums), std::end (drums), tag), std::end (drums)) << v;
        // A second call on the same features must give the same tag.
        EXPECT_EQ (classifyDrum (f), tag);
        // 4410 frames at 44100 is 100 ms, under the 700 ms long-sound limit, so classify must
        // agree with the model.
        EXPECT_EQ (classify (f), tag) << v;
    }
}

TEST (SliceTags, NamesChipsAndColours)
{
    struct Row { const char* name; const char* chip; uint32_t colour; };
    // Rows are indexed by tag value, 0 to 11 in order.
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
    // Any value from 12 up falls back to the entry of tag 0.
    for (int t : { 12, 100, 255 })
    {
        EXPECT_STREQ (tagName ((SliceTag) t), "Slice");
        EXPECT_STREQ (tagChip ((SliceTag) t), "?");
        EXPECT_EQ (tagColour ((SliceTag) t), 0xFF707070u);
    }
}

// Smoke test only: real one-shots from the development set (see fixtures/oneshots/README.md), five
// per drum class, drawn at random, each classified whole as one slice. The shipped model was
// trained on these very sounds, so this shows the model is wired in and its weights are the
// trained ones, not how it does on kits it never heard (bench/README.md: held out by kit).
// The shipped model gets all of them right; a retrained one may be allowed a miss here.
TEST (SliceClassifier, SmokeTestOneShotsTheModelWasTrainedOn)
{
    // Both limits at zero mean every listed one-shot must be classified right.
    constexpr int maxWrongPerClass = 0, maxWrongOverall = 0;
    const auto folder = juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/slicer/fixtures/oneshots");
    juce::StringArray lines;
    folder.getChildFile ("oneshots.csv").readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 1);
    // The header fixes the column order: file name first, class label second. The source column is
    // not read.
    ASSERT_EQ (lines[0], "file,class,source");

    const std::pair<const char*, SliceTag> classes[] {
        { "Kick", SliceTags::kick }, { "Snare", SliceTags::snare }, { "HiHat", SliceTags::hiHat },
        { "Clap", SliceTags::clap }, { "Tom", SliceTags::tom },     { "Cymbal", SliceTags::cymbal },
        { "Perc", SliceTags::perc },
    };
    std::map<int, std::pair<int, int>> perClass; // tag -> (right, total)
    juce::String wrong;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto name = lines[i].upToFirstOccurrenceOf (",", false, false);
        const auto label = lines[i].fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false);
        const auto it = std::find_if (std::begin (classes), std::end (classes),
                                      [&] (const auto& c) { return label == c.first; });
        // A label outside the seven classes fails the test instead of being skipped.
        ASSERT_NE (it, std::end (classes)) << lines[i];
        double rate = 0.0;
        // readAudio reports the file's own rate, so the features are measured at that rate and not
        // at sr.
        const auto audio = test::readAudio (folder.getChildFile (name), &rate);
        ASSERT_GT (audio.getNumSamples(), 0) << name;
        const auto tag = classify (extractFeatures (audio, 0, audio.getNumSamples(), rate));
        // The map is keyed by tag value, and the structured binding refers into its entry, so the
        // increments update the counts stored there.
        auto& [right, total] = perClass[(int) it->second];
        ++total;
        if (tag == it->second)
            ++right;
        else
            wrong << name << " (" << label << ") -> " << tagName (tag) << "\n";
    }
    int right = 0, total = 0;
    for (const auto& [tag, counts] : perClass)
    {
        EXPECT_GE (counts.first, counts.second - maxWrongPerClass) << tagName ((SliceTag) tag) << "\n" << wrong;
        right += counts.first;
        total += counts.second;
    }
    // Every one of the seven classes must appear at least once in the CSV.
    EXPECT_EQ (perClass.size(), std::size (classes));
    EXPECT_GE (right, total - maxWrongOverall) << wrong;
}
