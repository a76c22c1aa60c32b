#include "DrumTestKit.h"
#include "support/AudioThreadLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace qora;

// Samples are loaded, varied and cleared on a pad from a loader thread while the audio thread
// keeps hitting that pad and rendering; parameters change and editor hits arrive meanwhile.
// Under ThreadSanitizer and AddressSanitizer this must run clean; here it must stay finite.
TEST (DrumEngineStress, LoadAndClearWhileTheAudioThreadPlaysThePad)
{
    qora::test::TempFolder tmp;
    const auto a = qora::test::writeShape (tmp, "a.wav", 3000, [] (int i) { return 0.5f * std::sin ((float) i * 0.03f); });
    const auto b = qora::test::writeShape (tmp, "b.wav", 500, [] (int i) { return 0.3f * std::sin ((float) i * 0.2f); }, 48000.0, 2);

    DrumEngine engine;
    engine.prepare (44100.0, 128);
    qora::test::editPad (engine, 0, [] (PadParams& p)
    {
        p.playbackMode = PlaybackMode::loop;
        p.compressor.enabled = p.eq.enabled = p.saturation.enabled = p.velFilter.enabled = true;
        p.sendA = p.sendB = 0.3f;
        p.rrMode = RoundRobinMode::random;
    });
    ASSERT_TRUE (engine.kit.loadSample (0, a));

    juce::MidiBuffer midi; // the audio thread's own
    qora::test::AudioThreadLoop audio (2, 128, [&] (int block, juce::AudioBuffer<float>& out) {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 100), block % 128);
        if (block % 50 == 49)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 127);
        engine.process (out, midi, 128);
    });

    // This thread is the loader and the editor (the single producer of queued hits).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (2000);
    auto nextHit = std::chrono::steady_clock::now();
    int round = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        switch (round % 4)
        {
            case 0: engine.kit.loadSample (0, round % 8 == 0 ? a : b); break;
            case 1: engine.kit.addVariation (0, b); break;
            case 2: engine.kit.getPad (0).clearSamples(); break;
            default: engine.kit.loadSample (0, a); break;
        }
        qora::test::editPad (engine, 0, [round] (PadParams& p)
        {
            p.tune = (float) (round % 7) - 3.0f;
            p.eq.midPeak.gain = (float) (round % 5);
            p.compressor.threshold = -6.0f - (float) (round % 3);
        });
        // Loads of files the kit holds already are shared, not decoded: rounds are quick. The
        // editor's hits stay at a player's pace (one a millisecond), not one per round.
        if (std::chrono::steady_clock::now() >= nextHit)
        {
            engine.queueTrigger (0, 0.7f);
            nextHit += std::chrono::milliseconds (1);
        }
        engine.takeLastVelocity (0);
        engine.collectGarbage();
        ++round;
    }
    audio.stop();

    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.blocks(), 10);
    EXPECT_GT (audio.loudBlocks(), 0);
    EXPECT_LT (audio.peak(), 4.0f); // one looping pad at 0.5 with its effects and sends
    EXPECT_GT (round, 10);

    // Once the voices are gone and two blocks have passed, every released buffer is freed (the
    // pad lets go of its own first: a buffer it took back from the pool is not released).
    engine.stopAll();
    engine.kit.getPad (0).clearSamples();
    juce::AudioBuffer<float> out (2, 128);
    for (int i = 0; i < 3; ++i)
        engine.process (out, {}, 128);
    engine.collectGarbage();
    EXPECT_EQ (engine.releasePool.size(), 0u);
}
