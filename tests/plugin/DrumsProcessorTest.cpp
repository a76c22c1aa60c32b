/*
 * Tests the drum path of QoraPlugin's audio callback, from incoming MIDI through pad voices to the
 * output buffer. Each test builds a fresh plugin and loads its pads with loadEveryPad, then calls
 * prepareToPlay before any processBlock, because prepareToPlay gives pad i the note 36 + i. The
 * tests cover note routing, rendering with no allocation, the silencing of non-finite output, and
 * hits that must never be dropped while another thread commits undo history.
 */
#include "AllocationCounter.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using qora::QoraPlugin;

namespace
{
/** Every pad loops the tone; `layered` pads hold it in 4 velocity layers of 2 slots each. */
void loadEveryPad (QoraPlugin& p, const qora::test::TempFolder& tmp, bool effects, bool layered = false)
{
    const auto f = tmp.file ("tone.wav");
    // 48000 frames at 48 kHz is one second of a stereo 110 Hz sine at amplitude 0.5; the loop mode
    // set below keeps it sounding across blocks.
    qora::test::writeWav (f, qora::test::makeSine (2, 48000, 48000.0, 110.0, 0.5f), 48000.0);
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE (p.drumEngine.kit.loadSample (i, f, layered ? qora::VelocityRange { 1, 32 } : qora::VelocityRange {}));
        for (int k = 1; layered && k < qora::DrumPad::maxVariations; ++k)
            ASSERT_TRUE (p.drumEngine.kit.addVariation (i, f, { 1 + (k / 2) * 32, std::min (127, 32 + (k / 2) * 32) }));
        auto& pad = p.drumEngine.kit.getPad (i);
        auto params = pad.getParams();
        params.playbackMode = qora::PlaybackMode::loop;
        // One flag turns all four insert effects on or off together; sends of 0.5 make both bus
        // paths render as well.
        params.compressor.enabled = params.eq.enabled = params.saturation.enabled = params.velFilter.enabled = effects;
        params.sendA = params.sendB = 0.5f;
        pad.setParams (params);
    }
}
} // namespace

TEST (DrumsProcessor, PrepareMapsPadsToNotesAndTheCallbackPlaysThem)
{
    qora::test::TempFolder tmp;
    QoraPlugin p;
    loadEveryPad (p, tmp, false);
    p.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p.drumEngine.kit.getPad (i).getParams().midiNote, 36 + i);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Note 51 is 36 + 15, so pad 15 plays; velocity 127 reads back as 1.0 from takeLastVelocity.
    midi.addEvent (juce::MidiMessage::noteOn (1, 51, (uint8_t) 127), 0);
    p.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (p.drumEngine.takeLastVelocity (15), 1.0f);

    // SLICER route: notes do not reach the drums, but their tails keep sounding.
    p.slicerOwnsKeyboard = 1;
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 0);
    p.processBlock (buffer, midi);
    // A zero here means pad 0 took no hit, while the magnitude check below shows pad 15's looping
    // voice from the first block still sounding.
    EXPECT_EQ (p.drumEngine.takeLastVelocity (0), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST (DrumsProcessor, SixteenVoicesWithEffectsAndSendsAllocateNothing)
{
    for (const bool layered : { false, true }) // velocity layers choose slots without allocating too
    {
        SCOPED_TRACE (layered ? "layered" : "plain");
        qora::test::TempFolder tmp;
        QoraPlugin p;
        loadEveryPad (p, tmp, true, layered);
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 16; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i, (uint8_t) 90), i * 8);
        p.processBlock (buffer, midi); // warm up
        ASSERT_EQ (p.drumEngine.getNumActiveVoices(), 16);

        p.drumEngine.queueTrigger (3, 1.0f);
        juce::MidiBuffer none;
        // Allocations are counted only from here on. Blocks 0, 10, 20, 30 and 40 replay the 16
        // notes, so retriggering already-active voices is also counted.
        qora::test::ScopedAllocationCount allocations;
        for (int block = 0; block < 50; ++block)
            p.processBlock (buffer, block % 10 == 0 ? midi : none);
        EXPECT_EQ (allocations.count(), 0u);
        // This getMagnitude overload covers every channel.
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
    }
}

TEST (DrumsProcessor, NonFiniteOutputIsSilencedAndTheVoicesReset)
{
    // A NaN volume, and a finite one so large that it would reach the host as a wall of noise.
    for (const float wild : { std::numeric_limits<float>::quiet_NaN(), 1.0e30f, 5000.0f })
    {
        qora::test::TempFolder tmp;
        QoraPlugin p;
        loadEveryPad (p, tmp, false);
        p.prepareToPlay (48000.0, 128);
        auto params = p.drumEngine.kit.getPad (0).getParams();
        // Only pad 0 gets the wild volume; note 37 plays pad 1 at normal volume, so a zero block
        // below means the whole output was cleared, not only pad 0's share.
        params.volume = wild;
        p.drumEngine.kit.getPad (0).setParams (params);

        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 37, (uint8_t) 127), 0);
        p.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f) << wild;
        EXPECT_EQ (p.drumEngine.getNumActiveVoices(), 0) << wild;

        params.volume = 1.0f; // the engine recovers at the next hit
        p.drumEngine.kit.getPad (0).setParams (params);
        // The same MIDI triggers both pads again, now with pad 0 at volume 1.
        p.processBlock (buffer, midi);
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        EXPECT_GT (buffer.getMagnitude (0, 128), 0.0f) << wild;
    }
}

TEST (DrumsProcessor, UndoCommitsWhileTheEditorIsOpenDropNoHit)
{
    // The editor commits its undo history several times a second, which reads every pad's
    // slots; a hit only try-locks its pad's samples, so no commit may ever hold that lock.
    qora::test::TempFolder tmp;
    QoraPlugin p;
    const auto f = tmp.file ("click.wav");
    // At 16 samples the click ends well inside one 64-sample block, so a later block can only hold
    // sound from a new hit.
    juce::AudioBuffer<float> click (1, 16); // over before the next block starts
    for (int i = 0; i < click.getNumSamples(); ++i)
        click.setSample (0, i, 0.5f);
    qora::test::writeWav (f, click, 48000.0);
    ASSERT_TRUE (p.drumEngine.kit.loadSample (0, f));
    // Filling every variation slot gives each commit the most slots to read.
    for (int k = 1; k < qora::DrumPad::maxVariations; ++k)
        ASSERT_TRUE (p.drumEngine.kit.addVariation (0, f));
    p.prepareToPlay (48000.0, 64);

    std::atomic<bool> done { false };
    std::atomic<int> dropped { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        for (int hit = 0; hit < 10000; ++hit)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            // The buffer was cleared before rendering, so silence in the first 16 samples means
            // this block's hit was dropped.
            if (buffer.getMagnitude (0, 0, 16) == 0.0f)
                ++dropped;
        }
        done = true;
    });
    int commits = 0;
    // Commits run back to back on this thread for as long as the audio thread keeps hitting.
    while (! done)
    {
        p.history.commit();
        ++commits;
    }
    audio.join();
    // More than 10 commits shows that hits and commits really overlapped.
    EXPECT_GT (commits, 10);
    EXPECT_EQ (dropped.load(), 0) << "of 10000 hits, during " << commits << " commits";
}
