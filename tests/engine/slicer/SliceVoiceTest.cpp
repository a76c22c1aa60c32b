#include "engine/slicer/SliceVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace qora;

namespace
{
/** A known value at one output sample of the left channel, as a multiple of the left gain. */
struct Probe
{
    int sample;
    double value;
};
} // namespace

TEST (SliceVoice, EachModePlaysItsKnownSamplesAndStopsWhereItsRangeEnds)
{
    // The source is a ramp (frame k holds k / 32768 on the left, -k / 32768 on the right), so
    // linear interpolation reads the read position itself: every number below follows from the
    // slice's definitions by hand. The range is frames 3000..12000 (9000 frames), velocity 0.9,
    // 44.1 kHz: a 200-sample attack in steps of 0.005, a release of 1/882 a sample that starts
    // once the read position is within 64 frames of the range's end or once the played samples
    // are within 64 of the (decay-limited) length, fades as fractions of that length.
    constexpr int frames = 30000, start = 3000, end = 12000;
    auto ramp = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int k = 0; k < frames; ++k)
    {
        ramp->setSample (0, k, (float) k / 32768.0f);
        ramp->setSample (1, k, -(float) k / 32768.0f);
    }
    const std::shared_ptr<const juce::AudioBuffer<float>> shared = ramp;
    const double release = 1.0 / 882.0;

    struct Case
    {
        const char* name;
        std::function<void (SliceParams&)> edit;
        double rateScale;
        std::vector<Probe> probes;
        int stopsAt; // the first silent sample
        int stopTolerance; // samples either side, where a release of float steps ends it
    };
    const Case cases[] = {
        // Forward at rate 1: release from sample 8936 (position 11936), the end reached at 9000.
        { "plain", [] (SliceParams&) {}, 1.0,
          { { 100, 0.505 * 3100 }, { 5000, 8000 }, { 8999, (1.0 - 64 * release) * 11999 } }, 9000, 0 },
        // An octave up reads two frames a sample: the range is done in 4500 samples.
        { "tune +12", [] (SliceParams& p) { p.tune = 12.0f; }, 1.0,
          { { 1000, 5000 }, { 4467, 11934 }, { 4499, (1.0 - 32 * release) * 11998 } }, 4500, 0 },
        // An octave down and reversed: from frame 11999 half a frame a sample; the 9000 played
        // samples of its length come first (release from sample 8936), and the release's 882
        // samples end it long before the range's start.
        { "tune -12, reversed", [] (SliceParams& p) { p.tune = -12.0f; p.reverse = true; }, 1.0,
          { { 2000, 10999 }, { 2001, 10998.5 }, { 8935 + 441, 0.5 * (11999 - 0.5 * 9376) } }, 8935 + 882, 1 },
        // Fade-in over the first 1800 samples, fade-out over the last 3600 of 9000.
        { "fades", [] (SliceParams& p) { p.fadeIn = 0.2f; p.fadeOut = 0.4f; }, 1.0,
          { { 900, 0.5 * 3900 }, { 3000, 6000 }, { 7200, 0.5 * 10200 } }, 9000, 0 },
        // A decay of 0.05 s makes the length 2205 samples: release from sample 2141.
        { "decay, panned left", [] (SliceParams& p) { p.decay = 0.05f; p.pan = -0.4f; }, 1.0,
          { { 1000, 4000 }, { 2140 + 441, 0.5 * 5581 } }, 2140 + 882, 1 },
        // Reversed at rate 1 with a fade-out over its last 2700 samples, 1.7 times as loud.
        { "reversed, fade-out, volume", [] (SliceParams& p) { p.reverse = true; p.fadeOut = 0.3f; p.volume = 1.7f; }, 1.0,
          { { 1000, 10999 }, { 7650, 0.5 * 4349 }, { 8999, (1.0 - 64 * release) / 2700.0 * 3000 } }, 9000, 0 },
        // An octave down with a fade-out over the last 2700 of its 9000 samples: the fade reaches
        // silence at sample 9000, halfway through the range, and stays there (no gain below zero
        // while the release plays out).
        { "tune -12, fade-out", [] (SliceParams& p) { p.tune = -12.0f; p.fadeOut = 0.3f; }, 1.0,
          { { 1000, 3500 }, { 7650, 0.5 * 6825 }, { 8999, (1.0 - 64 * release) / 2700.0 * 7499.5 } }, 9000, 0 },
        // A 48 kHz file on a 44.1 kHz host, a semitone up: 2^(1/12) × 48000 / 44100 frames a sample.
        { "file rate", [] (SliceParams& p) { p.tune = 1.0f; }, 48000.0 / 44100.0,
          { { 1000, 3000 + 1000 * std::pow (2.0, 1.0 / 12.0) * 48000.0 / 44100.0 } }, 7805, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SliceParams params;
        c.edit (params);
        SliceVoice voice;
        SliceVoice::StartInfo s;
        s.source = &shared;
        s.start = start;
        s.end = end;
        s.params = params;
        s.velocity = 0.9f;
        s.hostRate = 44100.0;
        s.rateScale = c.rateScale;
        voice.trigger (s);

        // Rendered in blocks of changing sizes: where a block ends changes nothing.
        const int total = 20000;
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        for (int at = 0, block = 1; at < total; at += block, block = block % 700 + 37)
        {
            juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, at, std::min (block, total - at));
            voice.render (part, part.getNumSamples());
        }
        EXPECT_FALSE (voice.active);

        const double g = 0.9 * params.volume;
        const double left = std::sqrt ((1.0 - params.pan) / 2.0) * g, right = std::sqrt ((1.0 + params.pan) / 2.0) * g;
        for (const auto& p : c.probes)
        {
            const double tolerance = 1e-6 + 1e-4 * std::abs (g * p.value / 32768.0);
            EXPECT_NEAR (out.getSample (0, p.sample), left * p.value / 32768.0, tolerance) << "left at " << p.sample;
            EXPECT_NEAR (out.getSample (1, p.sample), -right * p.value / 32768.0, tolerance) << "right at " << p.sample;
        }
        // Sounding up to its end, silent from there on.
        const int lastSounding = c.stopsAt - 1 - c.stopTolerance;
        EXPECT_NE (out.getSample (0, lastSounding), 0.0f) << "at " << lastSounding;
        int firstSilent = total;
        for (int i = 0; i < total; ++i)
            if (out.getSample (0, i) == 0.0f && out.getSample (1, i) == 0.0f && i > 0)
            {
                firstSilent = i;
                break;
            }
        EXPECT_NEAR (firstSilent, c.stopsAt, c.stopTolerance);
        for (int i = firstSilent; i < total; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << "at " << i;
    }
}

TEST (SliceVoice, AttackReleaseAndPanFollowTheirDefinitions)
{
    // A DC source of 1.0 makes the output the gain times the envelope, so each number below
    // comes from the definitions, not from the voice's code: a 200-sample attack in steps of
    // 0.005, a release that starts 64 frames before the end and falls 1 / (rate × 20 ms) a sample,
    // and the equal-power pan law gainLeft = sqrt((1 − p) / 2), gainRight = sqrt((1 + p) / 2).
    auto dc = std::make_shared<juce::AudioBuffer<float>> (1, 4000);
    for (int i = 0; i < 4000; ++i)
        dc->setSample (0, i, 1.0f);
    const std::shared_ptr<const juce::AudioBuffer<float>> source = dc;

    struct PanCase { float pan; float left; float right; };
    for (const auto c : { PanCase { 0.0f, 0.70710678f, 0.70710678f }, PanCase { 1.0f, 0.0f, 1.0f },
                          PanCase { -1.0f, 1.0f, 0.0f }, PanCase { 0.5f, 0.5f, 0.8660254f },
                          PanCase { 3.0f, 0.0f, 1.0f } })
    {
        SliceVoice voice;
        SliceVoice::StartInfo s;
        s.source = &source;
        s.start = 0;
        s.end = 1000;
        s.params.pan = c.pan;
        s.velocity = 0.5f;
        s.hostRate = 48000.0;
        voice.trigger (s);
        EXPECT_NEAR (voice.gainLeft, 0.5f * c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (voice.gainRight, 0.5f * c.right, 1e-6f) << c.pan;

        juce::AudioBuffer<float> out (2, 1000);
        out.clear();
        voice.render (out, 1000);
        // Both sides, a silent one too: the output is the side's gain times the envelope.
        const float step = 1.0f / (48000.0f * 0.02f);
        struct Point
        {
            int sample;
            float envelope;
        };
        const Point points[] = {
            { 0, 0.005f },   // the first sample already has one step
            { 99, 0.5f },    // halfway up after 100 samples
            { 198, 0.995f }, // still rising at the 199th sample
            { 199, 1.0f },   // full level from the 200th sample on
            // Frame 935 is read at full level; once the read position has reached end − 64 = 936
            // the envelope falls by 1 / 960 a sample.
            { 935, 1.0f },
            { 936, 1.0f - step },
            { 999, 1.0f - 64.0f * step },
        };
        for (const auto& p : points)
        {
            EXPECT_NEAR (out.getSample (0, p.sample), 0.5f * c.left * p.envelope, 1e-5f) << "pan " << c.pan << ", left at " << p.sample;
            EXPECT_NEAR (out.getSample (1, p.sample), 0.5f * c.right * p.envelope, 1e-5f) << "pan " << c.pan << ", right at " << p.sample;
        }
        // Reaching the end of the range (frame 1000) stops the voice at the next sample.
        EXPECT_TRUE (voice.active);
        voice.render (out, 1);
        EXPECT_FALSE (voice.active);
    }
}
