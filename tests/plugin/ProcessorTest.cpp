#include "AllocationCounter.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using qora::QoraPlugin;

TEST (QoraPlugin, Identity)
{
    QoraPlugin p;
    EXPECT_EQ (p.getName(), "MORVA");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (3), "Default");
    EXPECT_EQ (p.getBusCount (true), 0);
    // "Main" on, "Aux 1" … "Aux 16" stereo and off until a host enables them.
    ASSERT_EQ (p.getBusCount (false), 17);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Main");
    for (int aux = 1; aux <= 16; ++aux)
    {
        EXPECT_EQ (p.getBus (false, aux)->getName(), "Aux " + juce::String (aux));
        EXPECT_FALSE (p.getBus (false, aux)->isEnabled());
        EXPECT_EQ (p.getBus (false, aux)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (p.hasEditor());
}

TEST (QoraPlugin, AudioCallbackAllocatesNothingEvenWithAFloodOfMidi)
{
    // Every pad holds a sample and the slicer 16 slices, so the flood really starts voices.
    qora::test::TempFolder tmp;
    const auto tone = tmp.file ("tone.wav");
    ASSERT_TRUE (qora::test::writeWav (tone, qora::test::makeSine (2, 96000, 48000.0, 110.0, 0.5f), 48000.0));
    // Main alone, and every output enabled with the pads and the slicer spread over them.
    for (const bool allOutputs : { false, true })
    {
        QoraPlugin p;
        for (int pad = 0; pad < 16; ++pad)
        {
            ASSERT_TRUE (p.drumEngine.kit.loadSample (pad, tone));
            auto params = p.drumEngine.kit.getPad (pad).getParams();
            params.output = allOutputs ? pad + 1 : 0;
            params.sendA = 0.3f;
            p.drumEngine.kit.getPad (pad).setParams (params);
        }
        ASSERT_TRUE (p.slicer.loadFile (tone));
        p.slicer.autoSlice (16);
        p.slicer.publishToEngine (p.slicePlayer);
        p.slicePlayer.output = allOutputs ? 16 : 0;
        if (allOutputs)
            ASSERT_TRUE (p.enableAllBuses());
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
        ASSERT_EQ (buffer.getNumChannels(), allOutputs ? 34 : 2);
        juce::MidiBuffer midi;
        for (int i = 0; i < 300; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 36 + i % 40, (uint8_t) 100), i % 512);
        p.processBlock (buffer, midi); // warm up

        for (int route : { 0, 1 })
        {
            p.slicerOwnsKeyboard = route;
            qora::test::ScopedAllocationCount allocations;
            for (int block = 0; block < 50; ++block)
                p.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), 0u) << "route " << route << (allOutputs ? ", every output" : "");
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "route " << route;
            if (allOutputs)
                EXPECT_GT (buffer.getMagnitude (33, 0, 512), 0.0f) << "route " << route << ": Aux 16";
        }
        EXPECT_EQ (p.drumEngine.getNumActiveVoices(), qora::DrumEngine::numVoices);
        int sliceVoices = 0;
        for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
            sliceVoices += p.slicePlayer.voice (v).active ? 1 : 0;
        EXPECT_EQ (sliceVoices, qora::SlicePlayer::numVoices);
    }
}

TEST (QoraPlugin, ZeroSampleBlockAndBlockAfterReleaseAreHarmless)
{
    QoraPlugin p;
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    p.releaseResources();
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.setSample (0, 3, 1.0f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}
