/*
 * Tests the drum bus's delay and reverb returns: delay lengths from time settings and their
 * clamping, ping-pong repeats crossing channels, one echo without feedback, a reverb tail kept
 * while its mix is 0, clamping editor setters, and a pad's send reaching the delay at its level
 * while its dry signal stays unchanged.
 */
#include "DrumTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qora;

namespace
{
/** Runs the bus for `total` samples in blocks, with an impulse on the delay send at sample 0. */
juce::AudioBuffer<float> delayResponse (DrumBus& bus, int total, int block, float left, float right)
{
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        bus.clear (n);
        if (start == 0)
        {
            bus.getDelaySend().setSample (0, 0, left);
            bus.getDelaySend().setSample (1, 0, right);
        }
        // A buffer over out's channel pointers at this block's offset, so the bus writes each
        // block straight into its place in out.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);
        bus.process (view, n);
    }
    return out;
}
} // namespace

TEST (DrumBus, DelayLengthsAndTimes)
{
    DrumBus bus;
    bus.prepare (48000.0, 512);
    // The default time gives 375 ms, 18000 samples at 48 kHz.
    EXPECT_EQ (bus.delaySamples(), 18000); // 375 ms

    bus.prepare (44100.0, 512);
    EXPECT_EQ (bus.getDelayLength(), 512 + 46305 + 4);
    bus.dlyTime = 1000.0f;
    // 1000 ms at 44.1 kHz is exactly one second of samples.
    EXPECT_EQ (bus.delaySamples(), 44100);
    bus.dlyTime = 5000.0f; // beyond the line: clamped
    // Clamped to the line's last index.
    EXPECT_EQ (bus.delaySamples(), bus.getDelayLength() - 1);
    bus.dlyTime = 0.0f;
    // Zero time still gives a 1-sample delay.
    EXPECT_EQ (bus.delaySamples(), 1);
}

TEST (DrumBus, PingPongRepeatsCrossTheChannels)
{
    DrumBus bus;
    bus.rvMix = 0.0f;
    bus.dlyTime = 10.0f; // 441 samples at 44.1 kHz
    bus.dlyFb = 0.5f;
    bus.dlyMix = 0.8f;
    bus.prepare (44100.0, 256);
    const int d = bus.delaySamples();
    ASSERT_EQ (d, 441);

    const auto out = delayResponse (bus, 4 * d + 10, 256, 1.0f, 0.0f); // sent on the left only
    // The first echo returns on the sending side at the mix level; each later repeat crosses sides
    // and is scaled by the feedback: left 0.8 at d, right 0.4 at 2d, left 0.2 at 3d.
    EXPECT_FLOAT_EQ (out.getSample (0, d), 0.8f);
    EXPECT_FLOAT_EQ (out.getSample (1, d), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 2 * d), 0.8f * 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 2 * d), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3 * d), 0.8f * 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 3 * d), 0.0f);
    // Every sample off a multiple of d, and sample 0 as well, must be exactly 0: the bus output
    // holds only the echoes.
    float elsewhere = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (i % d != 0 || i == 0)
            elsewhere = std::max ({ elsewhere, std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)) });
    EXPECT_EQ (elsewhere, 0.0f);
}

TEST (DrumBus, WithoutFeedbackACentredHitEchoesOncePerSide)
{
    DrumBus bus;
    bus.rvMix = 0.0f;
    bus.dlyTime = 20.0f;
    bus.dlyFb = 0.0f;
    bus.dlyMix = 0.5f;
    bus.prepare (48000.0, 128);
    const int d = bus.delaySamples();
    const auto out = delayResponse (bus, 3 * d, 128, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, d), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, d), 0.5f);
    // With feedback 0 nothing follows the first echo over the next 2d − 1 samples.
    EXPECT_EQ (out.getMagnitude (0, d + 1, 2 * d - 1), 0.0f);
}

TEST (DrumBus, ReverbStopsAtZeroMixAndResumesItsTail)
{
    DrumBus bus;
    bus.dlyMix = 0.0f;
    bus.prepare (44100.0, 512);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    bus.clear (512);
    bus.getReverbSend().setSample (0, 0, 1.0f);
    bus.getReverbSend().setSample (1, 0, 1.0f);
    bus.process (out, 512);
    for (int i = 0; i < 8; ++i) // let the tail build up
    {
        bus.clear (512);
        out.clear();
        bus.process (out, 512);
    }
    const float before = out.getRMSLevel (0, 0, 512);
    EXPECT_GT (before, 0.0f);

    bus.rvMix = 0.0f;
    // At mix 0 the output is exactly silent, block after block.
    for (int i = 0; i < 20; ++i)
    {
        bus.clear (512);
        out.clear();
        bus.process (out, 512);
        ASSERT_EQ (out.getMagnitude (0, 512), 0.0f);
    }
    bus.rvMix = 1.0f; // the held tail continues where it was
    bus.clear (512);
    out.clear();
    bus.process (out, 512);
    // After 20 silent blocks the tail must still carry over 30% of its earlier RMS level.
    EXPECT_GT (out.getRMSLevel (0, 0, 512), before * 0.3f);
}

TEST (DrumBus, EditorSettersClamp)
{
    DrumBus bus;
    // Size and mix are clamped to 0..1 and delay time to 20..1000 ms.
    bus.setReverb (1.5f, -0.5f);
    EXPECT_EQ (bus.rvSize.load(), 1.0f);
    EXPECT_EQ (bus.rvMix.load(), 0.0f);
    bus.setDelay (5.0f, 2.0f);
    EXPECT_EQ (bus.dlyTime.load(), 20.0f);
    EXPECT_EQ (bus.dlyMix.load(), 1.0f);
    bus.setDelay (4000.0f, 0.3f);
    EXPECT_EQ (bus.dlyTime.load(), 1000.0f);
    EXPECT_FLOAT_EQ (bus.dlyMix.load(), 0.3f);
}

TEST (DrumBus, PadSendsFeedTheBusesAtTheirLevelsAndLeaveTheDryAlone)
{
    qora::test::TempFolder tmp;
    DrumEngine engine;
    engine.prepare (44100.0, 512);
    engine.rvMix = 0.0f;
    engine.dlyFb = 0.0f;
    engine.dlyMix = 1.0f;
    engine.dlyTime = 5.0f; // 220 samples
    ASSERT_TRUE (engine.kit.loadSample (0, qora::test::writeShape (tmp, "click.wav", 10, [] (int i) { return i == 0 ? 1.0f : 0.0f; })));
    // Send B feeds the delay here; panned hard left with no feedback, the hit leaves the right
    // channel empty.
    qora::test::editPad (engine, 0, [] (PadParams& p) { p.sendB = 0.5f; p.pan = -1.0f; });
    engine.trigger (0, 1.0f, 0);
    const auto out = qora::test::renderBlock (engine, 512);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);          // dry at unity
    EXPECT_FLOAT_EQ (out.getSample (0, 220), 0.5f);        // echo at the send level
    EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);        // left-only hit, no feedback
}
