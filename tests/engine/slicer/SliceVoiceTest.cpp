#include "engine/slicer/SliceVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qora;

namespace
{
/** The voice's rendering written out sample by sample, as plainly as possible. */
std::vector<float> reference (const juce::AudioBuffer<float>& src, int start, int end, const SliceParams& p,
                              float velocity, double hostRate, double rateScale, int channel, int total)
{
    std::vector<float> out ((size_t) total, 0.0f);
    double rate = std::pow (2.0, (double) p.tune / 12.0) * rateScale;
    if (p.reverse)
        rate = -rate;
    double position = p.reverse ? end - 1.0 : (double) start;
    float envelope = 0.0f, played = 0.0f;
    bool releasing = false;
    const float releaseStep = 1.0f / ((float) hostRate * 0.02f);
    float length = (float) (end - start);
    if (p.decay > 0.001f)
        length = std::min ((float) hostRate * p.decay, length);
    const float fadeIn = length * std::clamp (p.fadeIn, 0.0f, 0.5f);
    const float fadeOut = length * std::clamp (p.fadeOut, 0.0f, 0.5f);
    const float g = velocity * p.volume;
    const float pan = std::clamp (p.pan, -1.0f, 1.0f);
    const float gain = channel == 0 ? std::sqrt ((1.0f - pan) * 0.5f) * g : std::sqrt (pan * 0.5f + 0.5f) * g;
    const int frames = src.getNumSamples();
    for (int i = 0; i < total; ++i)
    {
        if (releasing)
        {
            envelope -= releaseStep;
            if (envelope <= 0.0f)
                break;
        }
        else
            envelope = std::min (envelope + 0.005f, 1.0f);
        const int k = (int) position;
        if (p.reverse ? position < start : (k >= end || k >= frames))
            break;
        float f = 1.0f;
        if (fadeIn > 1.0f && played < fadeIn)
            f = played / fadeIn;
        if (fadeOut > 1.0f && length - played < fadeOut)
            f = std::min ((length - played) / fadeOut, f);
        const int k1 = std::clamp (k + 1, 0, frames - 1);
        const float t = (float) (position - k);
        const float* s = src.getReadPointer (std::min (channel, src.getNumChannels() - 1));
        out[(size_t) i] = (s[k] + (s[k1] - s[k]) * t) * gain * (f * envelope);
        played += 1.0f;
        position += rate;
        if (! releasing)
        {
            releasing = p.reverse ? position < start + 64.0 : (int) position >= end - 64;
            if (! releasing)
                releasing = length > 0.0f && played >= length - 64.0f;
        }
    }
    return out;
}
} // namespace

TEST (SliceVoice, MatchesTheSampleBySampleRenderingInEveryMode)
{
    auto source = std::make_shared<juce::AudioBuffer<float>> (2, 30000);
    for (int i = 0; i < 30000; ++i)
    {
        source->setSample (0, i, (float) std::sin (i * 0.01));
        source->setSample (1, i, (float) std::cos (i * 0.023) * 0.5f);
    }
    const std::shared_ptr<const juce::AudioBuffer<float>> shared = source;

    struct Case { const char* name; SliceParams p; double rateScale; };
    std::vector<Case> cases;
    auto add = [&] (const char* name, auto edit, double scale = 1.0) {
        SliceParams p;
        edit (p);
        cases.push_back ({ name, p, scale });
    };
    add ("plain", [] (SliceParams&) {});
    add ("tune up", [] (SliceParams& p) { p.tune = 7.0f; });
    add ("tune down, reverse", [] (SliceParams& p) { p.tune = -5.0f; p.reverse = true; });
    add ("fades", [] (SliceParams& p) { p.fadeIn = 0.2f; p.fadeOut = 0.4f; });
    add ("decay", [] (SliceParams& p) { p.decay = 0.05f; p.pan = -0.4f; });
    add ("reverse fades", [] (SliceParams& p) { p.reverse = true; p.fadeOut = 0.3f; p.volume = 1.7f; });
    add ("file rate", [] (SliceParams& p) { p.tune = 1.0f; }, 48000.0 / 44100.0);

    for (const auto& c : cases)
    {
        SliceVoice voice;
        SliceVoice::StartInfo s;
        s.source = &shared;
        s.start = 3000;
        s.end = 12000;
        s.params = c.p;
        s.velocity = 0.9f;
        s.hostRate = 44100.0;
        s.rateScale = c.rateScale;
        voice.trigger (s);

        const int total = 20000;
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        for (int at = 0, block = 1; at < total; at += block, block = block % 700 + 37)
        {
            juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, at, std::min (block, total - at));
            voice.render (part, part.getNumSamples());
        }
        EXPECT_FALSE (voice.active) << c.name;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = reference (*source, 3000, 12000, c.p, 0.9f, 44100.0, c.rateScale, ch, total);
            for (int i = 0; i < total; ++i)
                ASSERT_FLOAT_EQ (out.getSample (ch, i), expected[(size_t) i]) << c.name << " ch " << ch << " at " << i;
        }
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
        const float g = 0.5f * c.right;
        if (g == 0.0f)
            continue;
        const float* r = out.getReadPointer (1);
        EXPECT_NEAR (r[0], g * 0.005f, 1e-6f);         // the first sample already has one step
        EXPECT_NEAR (r[99], g * 0.5f, 1e-5f);          // halfway up after 100 samples
        EXPECT_LT (r[198], g);                         // still rising at the 199th sample
        EXPECT_NEAR (r[199], g, 1e-5f);                // full level from the 200th sample on
        // Frame 935 is read at full level; once the read position has reached end − 64 = 936 the
        // envelope falls by 1 / 960 a sample, and reaching the end of the range (frame 1000)
        // stops the voice at the next sample.
        const float step = 1.0f / (48000.0f * 0.02f);
        EXPECT_NEAR (r[935], g, 1e-5f);
        EXPECT_NEAR (r[936], g * (1.0f - step), 1e-5f);
        EXPECT_NEAR (r[999], g * (1.0f - 64.0f * step), 1e-5f);
        EXPECT_TRUE (voice.active);
        voice.render (out, 1);
        EXPECT_FALSE (voice.active);
    }
}
