/*
 * Checks the processor's fixed identity and bus list, and that processBlock makes no heap
 * allocation under a MIDI flood or under the heaviest project load. It also checks that empty
 * blocks and blocks after releaseResources do no harm. A scoped counter wraps only blocks that
 * follow warm-up blocks, so the steady callback is measured.
 */
#include "AllocationCounter.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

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
    // Any program index returns the single program's name; 3 is out of range for one program.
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
            // Every pad gets the same two-second 48 kHz tone and a 0.3 send, so each voice also
            // feeds the send path.
            ASSERT_TRUE (p.drumEngine.kit.loadSample (pad, tone));
            auto params = p.drumEngine.kit.getPad (pad).getParams();
            // With every output on, pad n goes to Aux n+1 (pad 0 to Aux 1, pad 15 to Aux 16), and
            // the slicer also uses Aux 16.
            params.output = allOutputs ? pad + 1 : 0;
            params.sendA = 0.3f;
            p.drumEngine.kit.getPad (pad).setParams (params);
        }
        ASSERT_TRUE (p.slicer.loadFile (tone));
        p.slicer.autoSlice (16);
        p.slicer.publishToEngine (p.slicePlayer);
        p.slicePlayer.output = allOutputs ? 16 : 0;
        if (allOutputs)
        {
            ASSERT_TRUE (p.enableAllBuses());
        }
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
        // 17 stereo buses give 34 channels; Main alone gives 2.
        ASSERT_EQ (buffer.getNumChannels(), allOutputs ? 34 : 2);
        juce::MidiBuffer midi;
        for (int i = 0; i < 300; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 36 + i % 40, (uint8_t) 100), i % 512);
        p.processBlock (buffer, midi); // warm up

        // Both keyboard routes are measured, 0 for the drums and 1 for the slicer, with the same
        // flood.
        for (int route : { 0, 1 })
        {
            p.slicerOwnsKeyboard = route;
            // Only the 50 blocks after the warm-up block are counted, so work done on the first
            // block is not counted.
            qora::test::ScopedAllocationCount allocations;
            for (int block = 0; block < 50; ++block)
                p.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), 0u) << "route " << route << (allOutputs ? ", every output" : "");
            // This overload takes the peak over all channels, so some channel must carry sound.
            EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "route " << route;
            if (allOutputs)
            {
                // Channel 33 is the right channel of Aux 16, where the slicer plays in this pass.
                EXPECT_GT (buffer.getMagnitude (33, 0, 512), 0.0f) << "route " << route << ": Aux 16";
            }
        }
        // The flood must have used every drum voice and every slice voice, so the blocks were
        // measured at full load.
        EXPECT_EQ (p.drumEngine.getNumActiveVoices(), qora::DrumEngine::numVoices);
        int sliceVoices = 0;
        for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
            sliceVoices += p.slicePlayer.voice (v).active ? 1 : 0;
        EXPECT_EQ (sliceVoices, qora::SlicePlayer::numVoices);
    }
}

// The heaviest block a project makes: 16 looping pads with every effect and both sends over Main
// and four auxiliary outputs, the reverb and delay, 64 slice voices reading BPM SYNC's stretched
// slices with the sequencer running, and every parameter moving as a host's automation moves it.
TEST (QoraPlugin, TheHeaviestCallbackAllocatesNothing)
{
    qora::test::TempFolder tmp;
    const auto tone = tmp.file ("tone.wav");
    ASSERT_TRUE (qora::test::writeWav (tone, qora::test::makeSine (2, 96000, 48000.0, 110.0, 0.5f), 48000.0));
    QoraPlugin p;
    for (int pad = 0; pad < 16; ++pad)
    {
        ASSERT_TRUE (p.drumEngine.kit.loadSample (pad, tone));
        auto params = p.drumEngine.kit.getPad (pad).getParams();
        // Looping pads keep all 16 drum voices sounding through the 200 timed blocks.
        params.playbackMode = qora::PlaybackMode::loop;
        // Tunes spread from -3 to +3 semitones across the pads (pad % 7 - 3).
        params.tune = (float) (pad % 7 - 3);
        params.compressor.enabled = params.eq.enabled = params.saturation.enabled = params.velFilter.enabled = true;
        params.compressor.threshold = -30.0f;
        params.eq.midPeak.gain = 3.0f;
        params.saturation.type = (qora::SaturationType) (pad % 3);
        params.sendA = 0.4f;
        params.sendB = 0.3f;
        // Outputs cycle over Main and Aux 1 to Aux 4 (pad % 5).
        params.output = pad % 5;
        p.drumEngine.kit.getPad (pad).setParams (params);
    }
    ASSERT_TRUE (p.enableAllBuses());
    // Slices long enough (1 s, 1.2 s stretched) that all 64 voices sound through the timed blocks.
    const auto loop = tmp.file ("loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (2, 16 * 48000, 48000.0, 55.0, 0.5f), 48000.0));
    ASSERT_TRUE (p.slicer.loadFile (loop));
    // 16 s of loop cut into 16 slices gives 48000 frames (1 s) per slice, and 120 to 100 BPM
    // stretches each to 1.2 s.
    p.slicer.autoSlice (16);
    p.slicer.setOriginalBpm (120.0);
    p.slicer.setBpmSync (true);
    p.slicer.publishToEngine (p.slicePlayer);
    p.slicePlayer.bpmSync = true;
    p.slicePlayer.output = 5;
    // Every step of every row in the first bank is on, so the sequencer starts notes in every
    // timed block.
    for (int row = 0; row < qora::StepSequencer::numRows; ++row)
        for (int k = 0; k < qora::StepSequencer::numSteps; ++k)
            p.slicePlayer.sequencer.step (0, row, k).on = true;
    p.projectInfo.bpm = 100.0;
    constexpr int blockSize = 64;
    p.prepareToPlay (48000.0, blockSize);
    // Waits until every stretched slot is ready and the stretch worker is idle, so no pass is
    // still running during the count.
    ASSERT_TRUE (qora::test::waitFor ([&p] {
        const auto set = p.slicePlayer.stretchedSetSnapshot();
        for (int s = 0; s < qora::StretchedSliceSet::numSlots; ++s)
            if (set == nullptr || ! set->isReady (s))
                return false;
        return ! p.stretchThread->isBusy();
    })) << "the stretched slices did not arrive";

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer hits, none;
    // Sixteen hits on notes 36 to 51, with velocities rising from 60 to 120 in steps of 4.
    for (int i = 0; i < 16; ++i)
        hits.addEvent (juce::MidiMessage::noteOn (1, 36 + i, (uint8_t) (60 + 4 * i)), 0);
    p.processBlock (buffer, hits);
    p.slicePlayer.sequencer.setPlaying (true);
    // Four rounds of 16 slice note-ons fill all 64 slice voices before the counting starts.
    for (int round = 0; round < 4; ++round)
    {
        for (int s = 0; s < 16; ++s)
            p.slicePlayer.noteOn (s, 0.8f);
        p.processBlock (buffer, none);
    }

    qora::test::ScopedAllocationCount allocations;
    for (int block = 0; block < 200; ++block)
    {
        // Each non-boolean host parameter moves 0.002 above or below its default on alternate
        // blocks, clamped to 0 to 1, as automation would.
        for (auto* parameter : p.hostParameters.all())
            if (! parameter->isBoolean())
                parameter->setValue (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue() + ((block & 1) != 0 ? 0.002f : -0.002f)));
        p.processBlock (buffer, none);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (p.drumEngine.getNumActiveVoices(), 16);
    int sliceVoices = 0;
    for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
        sliceVoices += p.slicePlayer.voice (v).active ? 1 : 0;
    EXPECT_EQ (sliceVoices, qora::SlicePlayer::numVoices);
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f) << "Main";
    // Channel 11 is the right channel of Aux 5 (bus 5 times 2, plus 1), where the slicer plays.
    EXPECT_GT (buffer.getMagnitude (11, 0, blockSize), 0.0f) << "Aux 5, the slicer";
}

TEST (QoraPlugin, ZeroSampleBlockAndBlockAfterReleaseAreHarmless)
{
    QoraPlugin p;
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    // A two-channel buffer of zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    p.releaseResources();
    juce::AudioBuffer<float> buffer (2, 256);
    // A nonzero sample is planted so that an all-zero result shows the block was written after
    // releaseResources.
    buffer.setSample (0, 3, 1.0f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}
