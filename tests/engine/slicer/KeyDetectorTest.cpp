/*
 * Checks key estimation from several angles. profileCorrelation scores a 12-bin chroma vector,
 * indexed from C, against a major or minor profile rotated to a tonic. bestKey keeps the best of
 * the 24 scores. detectKey does the same from audio, and keyName turns the estimate into text.
 * Hand-built chroma vectors pin down exact scores, and synthesized chords check detection across
 * channel counts and sample rates. Out-of-band energy, bad or non-finite input and repeated runs
 * must leave the result unchanged or give no key.
 */
#include "AnalysisFixtures.h"
#include "engine/slicer/KeyDetector.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qora;

namespace
{
/** Best of the 24 profiles for a chroma vector, as detectKey chooses. */
KeyEstimate bestKey (const std::array<float, 12>& chroma)
{
    KeyEstimate best;
    // Starting at -2 lets the first correlation tried replace it, provided the score is above -2.
    float r = -2.0f;
    for (int scale = 0; scale < 2; ++scale)
        for (int t = 0; t < 12; ++t)
        {
            const float c = profileCorrelation (chroma, scale == 0 ? majorKeyProfile : minorKeyProfile, t);
            // Strict comparison keeps the earlier candidate on a tie, so major beats minor and
            // lower tonics beat higher ones.
            if (c > r)
            {
                r = c;
                // The fields are in KeyEstimate order: tonic index, minor flag, confidence.
                best = { t, scale == 1, c };
            }
        }
    return best;
}
} // namespace

TEST (KeyDetector, ChromaOfAMinorTriadCorrelatesBestWithAMinor)
{
    std::array<float, 12> chroma {};
    // Bins 9, 0 and 4 are A, C and E, an A minor triad with equal weight.
    chroma[9] = chroma[0] = chroma[4] = 1.0f / 3.0f;
    const auto key = bestKey (chroma);
    EXPECT_EQ (key.keyIndex, 9);
    EXPECT_TRUE (key.minor);
    EXPECT_NEAR (key.confidence, 0.889f, 0.0005f);
    EXPECT_EQ (keyName (key), "Am");
    // C major holds the same three notes but scores only 0.601 against 0.889 for A minor.
    EXPECT_NEAR (profileCorrelation (chroma, majorKeyProfile, 0), 0.601f, 0.0005f);
}

TEST (KeyDetector, SinglePitchClassGivesMajorJustAheadOfMinor)
{
    std::array<float, 12> chroma {};
    chroma[9] = 1.0f;
    const auto key = bestKey (chroma);
    EXPECT_EQ (key.keyIndex, 9);
    EXPECT_FALSE (key.minor);
    // A lone A gives major 0.6845 and minor 0.6842. Major wins on score by 0.0003, not because of
    // scan order.
    EXPECT_NEAR (key.confidence, 0.6845f, 0.0001f);
    EXPECT_NEAR (profileCorrelation (chroma, minorKeyProfile, 9), 0.6842f, 0.0001f);
    EXPECT_EQ (keyName (key), "A");
}

TEST (KeyDetector, FlatChromaHasNoCorrelation)
{
    std::array<float, 12> flat {};
    flat.fill (1.0f / 12.0f);
    // Zero spread must give exactly 0, not a non-number, so a flat chroma prefers no key.
    EXPECT_EQ (profileCorrelation (flat, majorKeyProfile, 3), 0.0f);
    std::array<float, 12> chroma {};
    chroma[2] = 1.0f;
    // Tonics outside 0..11 wrap around rather than reading outside the profile.
    EXPECT_FLOAT_EQ (profileCorrelation (chroma, majorKeyProfile, 14), profileCorrelation (chroma, majorKeyProfile, 2));
    // For example, -10 + 12 = 2 and 14 - 12 = 2, so both read the tonic-2 profile.
    EXPECT_FLOAT_EQ (profileCorrelation (chroma, majorKeyProfile, -10), profileCorrelation (chroma, majorKeyProfile, 2));
}

TEST (KeyDetector, KeyNamesCoverEveryKeyAndNone)
{
    const char* majors[] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    const char* minors[] { "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (keyName ({ i, false, 0.9f }), majors[i]);
        EXPECT_EQ (keyName ({ i, true, 0.9f }), minors[i]);
    }
    // Tonic indices -1 and 12 lie outside 0..11, so the minor flag does not matter.
    EXPECT_EQ (keyName ({ -1, false, 0.0f }), "?");
    EXPECT_EQ (keyName ({ 12, true, 0.0f }), "?");
}

TEST (KeyDetector, TriadAudioIsDetected)
{
    struct Case { std::initializer_list<double> hz; int channels; double rate; int key; bool minor; const char* name; };
    const Case cases[] {
        { { 440.0, 523.25, 659.26 }, 1, 44100.0, 9, true, "Am" },
        { { 220.0, 261.63, 329.63 }, 2, 44100.0, 9, true, "Am" },
        { { 261.63, 329.63, 392.0 }, 2, 48000.0, 0, false, "C" },
        { { 880.0, 1046.5, 1318.51 }, 2, 96000.0, 9, true, "Am" },
    };
    for (const auto& c : cases)
    {
        // Each chord lasts two seconds at its own rate, so the frame count scales with the rate.
        const auto buffer = test::makeChord (c.channels, (int) (c.rate * 2), c.rate, c.hz);
        const auto key = detectKey (buffer, c.rate);
        EXPECT_EQ (key.keyIndex, c.key) << c.name;
        EXPECT_EQ (key.minor, c.minor) << c.name;
        // Confidence must land in (0.55, 1] for every case.
        EXPECT_GT (key.confidence, 0.55f) << c.name;
        EXPECT_LE (key.confidence, 1.0f) << c.name;
        EXPECT_EQ (keyName (key), c.name);
    }
}

TEST (KeyDetector, ContentAboveSixKilohertzAndDcDoesNotChangeTheKey)
{
    const double sr = 44100.0;
    const auto triad = test::makeChord (1, 44100, sr, { 440.0, 523.25, 659.26 });
    const auto reference = detectKey (triad, sr);
    ASSERT_EQ (keyName (reference), "Am");

    // Loud partials above 6 kHz (only their window leakage reaches the counted bins), and an
    // offset (the DC bin itself is never counted).
    auto bright = triad;
    const auto high = test::makeChord (1, 44100, sr, { 7040.0, 9000.0, 12000.0 }, 0.3f);
    bright.addFrom (0, 0, high, 0, 0, high.getNumSamples());
    auto offset = triad;
    for (int i = 0; i < offset.getNumSamples(); ++i)
        offset.addSample (0, i, 0.05f);
    for (const auto* b : { &bright, &offset })
    {
        const auto key = detectKey (*b, sr);
        EXPECT_EQ (key.keyIndex, reference.keyIndex);
        EXPECT_EQ (key.minor, reference.minor);
        // Only the confidence may move, and by at most 0.02.
        EXPECT_NEAR (key.confidence, reference.confidence, 0.02f);
    }
}

TEST (KeyDetector, BadInputGivesNoKey)
{
    const auto triad = test::makeChord (1, 44100, 44100.0, { 440.0, 523.25, 659.26 });
    auto cases = test::badAnalysisInputs (triad, 2);
    // A short triad of 4095 frames joins the shared bad inputs and must also give no key.
    cases.push_back ({ test::makeChord (1, 4095, 44100.0, { 440.0, 523.25, 659.26 }), 44100.0, "4095 frames" });
    for (const auto& c : cases)
    {
        const auto key = detectKey (c.buffer, c.rate);
        // No key is always index -1, major, confidence 0 and name "?".
        EXPECT_EQ (key.keyIndex, -1) << c.what;
        EXPECT_FALSE (key.minor) << c.what;
        EXPECT_EQ (key.confidence, 0.0f) << c.what;
        EXPECT_EQ (keyName (key), "?") << c.what;
    }
}

TEST (KeyDetector, NonFiniteSamplesCountAsSilence)
{
    const auto triad = test::makeChord (2, 88200, 44100.0, { 440.0, 523.25, 659.26 });
    const auto key = detectKey (test::withNonFinite (triad, 1009), 44100.0);
    EXPECT_EQ (keyName (key), "Am");
    // The confidence must stay finite even though non-finite samples are present.
    EXPECT_TRUE (std::isfinite (key.confidence));
}

TEST (KeyDetector, IsDeterministic)
{
    const auto noise = test::makeNoise (2, 30000, 0.3f, 99);
    const auto a = detectKey (noise, 44100.0), b = detectKey (noise, 44100.0);
    EXPECT_EQ (a.keyIndex, b.keyIndex);
    EXPECT_EQ (a.minor, b.minor);
    // Exact float equality: two runs on the same buffer must agree bit for bit.
    EXPECT_EQ (a.confidence, b.confidence);
}
