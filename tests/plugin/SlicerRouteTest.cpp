/*
 * Checks how MIDI notes and sequencer steps drive slice voices once a loop is sliced and the
 * keyboard is routed to the slicer. SlicerRig builds each processor in a fixed order: load the
 * loop, cut it into 16 slices, publish those slices to the slice player, prepare for 48 kHz blocks
 * of 512, then hand the keyboard to the slicer. Each test then feeds one processBlock call and
 * reads which voices are active, their gain, rate and position, and the output buffer. One test
 * counts heap allocations across 200 callbacks.
 */
#include "AllocationCounter.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using qora::QoraPlugin;
using qora::test::TempFolder;

namespace
{
/** A processor with a 16-slice loop loaded, published and routed to the slicer. */
struct SlicerRig
{
    // Two seconds of 220 Hz stereo sine at 48 kHz, cut into 16 equal slices.
    SlicerRig()
    {
        const auto f = folder.file ("loop.wav");
        EXPECT_TRUE (qora::test::writeWav (f, qora::test::makeSine (2, 96000, 48000.0, 220.0, 0.5f), 48000.0));
        EXPECT_TRUE (p.slicer.loadFile (f));
        p.slicer.autoSlice (16);
        p.slicer.publishToEngine (p.slicePlayer);
        p.prepareToPlay (48000.0, 512);
        p.slicerOwnsKeyboard = 1;
    }
    // Voices are read in groups of four, so voice v sets bit v/4: voices 0 to 3 mark slice 0 and
    // voices 60 to 63 mark slice 15.
    int activeSlices() const
    {
        int mask = 0;
        for (int v = 0; v < qora::SlicePlayer::numVoices; ++v)
            if (p.slicePlayer.voice (v).active)
                mask |= 1 << (v / 4);
        return mask;
    }
    TempFolder folder;
    QoraPlugin p;
    juce::AudioBuffer<float> buffer { 2, 512 };
};
} // namespace

TEST (SlicerRoute, NotesReachSlicesOnlyOnTheSlicerRoute)
{
    // Two note ranges reach the slices whatever the channel: 36 to 51 and 60 to 75 both map to
    // slices 0 to 15 (note 40 minus 36 gives slice 4). The notes just outside each range (35, 52,
    // 59, 76) must start nothing.
    struct Case { int note; int channel; int expectedMask; };
    for (const auto c : { Case { 36, 1, 1 << 0 }, Case { 60, 5, 1 << 0 }, Case { 51, 16, 1 << 15 }, Case { 75, 2, 1 << 15 },
                          Case { 40, 3, 1 << 4 }, Case { 35, 1, 0 }, Case { 52, 1, 0 }, Case { 59, 1, 0 }, Case { 76, 1, 0 } })
    {
        // A fresh rig per case, so no voice from an earlier case is still sounding.
        SlicerRig rig;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (c.channel, c.note, (uint8_t) 100), 7);
        rig.p.processBlock (rig.buffer, midi);
        EXPECT_EQ (rig.activeSlices(), c.expectedMask) << c.note;
        if (c.expectedMask != 0)
        {
            // This is the first voice of the sounding slice's group: mask 1 << 15 gives voice 60.
            const int v = 4 * juce::findHighestSetBit ((uint32_t) c.expectedMask);
            // Velocity 100 scaled by 1/127, times sqrt(0.5): about 0.787 × 0.707 ≈ 0.557.
            EXPECT_FLOAT_EQ (rig.p.slicePlayer.voice (v).gainLeft, 100.0f / 127.0f * std::sqrt (0.5f));
            EXPECT_GT (rig.buffer.getMagnitude (0, 512), 0.0f);
        }
        else
        {
            EXPECT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f);
        }
    }

    SlicerRig drums;
    // Note 60 lies in a slicer range, yet with the keyboard routed away no slice starts.
    drums.p.slicerOwnsKeyboard = 0;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100), 0);
    drums.p.processBlock (drums.buffer, midi);
    EXPECT_EQ (drums.activeSlices(), 0);
}

TEST (SlicerRoute, VelocityZeroActsAsNoteOff)
{
    SlicerRig rig;
    // Slice 4 is set to gate, and publishing again lets the player see the change.
    auto p = rig.p.slicer.getSlices()[4].params;
    p.gate = true;
    rig.p.slicer.setSliceParams (4, p);
    rig.p.slicer.publishToEngine (rig.p.slicePlayer);

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 40, (uint8_t) 90), 0);
    rig.p.processBlock (rig.buffer, on);
    ASSERT_EQ (rig.activeSlices(), 1 << 4);

    juce::MidiBuffer off;
    // A note-on with velocity 0 on a different channel still stops the gated slice, so channels do
    // not matter for release either.
    off.addEvent (juce::MidiMessage::noteOn (9, 40, (uint8_t) 0), 3);
    rig.p.processBlock (rig.buffer, off);
    EXPECT_EQ (rig.activeSlices(), 0);
}

TEST (SlicerRoute, CallbackAllocatesNothingWithSlicesSoundingAndTheSequencerRunning)
{
    SlicerRig rig;
    // Every other step of all 16 rows is switched on in bank 0.
    for (int row = 0; row < 16; ++row)
        for (int k = 0; k < 16; k += 2)
            rig.p.slicePlayer.sequencer.step (0, row, k).on = true;
    rig.p.slicePlayer.sequencer.setPlaying (true);

    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 16, (uint8_t) 100), i);
    midi.addEvent (juce::MidiMessage::noteOff (1, 37), 100);
    // Runs once before counting, so whatever is set up on first use is not counted as an
    // allocation in the callback.
    rig.p.processBlock (rig.buffer, midi); // warm up

    qora::test::ScopedAllocationCount allocations;
    for (int block = 0; block < 200; ++block)
        rig.p.processBlock (rig.buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
    // All 16 slices are still sounding after the last block, so the counted blocks did real work.
    EXPECT_EQ (rig.activeSlices(), 0xFFFF);
}

TEST (SlicerRoute, FileRateDifferentFromTheHostKeepsPitch)
{
    SlicerRig rig; // 48 kHz loop
    rig.p.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 0);
    rig.p.processBlock (rig.buffer, midi);
    // A 48 kHz file on a 44.1 kHz host is read at 48000/44100 ≈ 1.088 file frames per output
    // sample, keeping its pitch.
    EXPECT_DOUBLE_EQ (rig.p.slicePlayer.voice (0).rate, 48000.0 / 44100.0);
    // The note starts at offset 0, so after one 512-sample block the voice has advanced 512 ×
    // 1.088 ≈ 557.28 frames.
    EXPECT_NEAR (rig.p.slicePlayer.voice (0).position, 512.0 * 48000.0 / 44100.0, 1e-6);
}

TEST (SlicerRoute, NonFiniteSliceOutputIsSilencedAndTheSliceVoicesStopped)
{
    SlicerRig rig;
    auto loop = qora::test::makeSine (2, 96000, 48000.0, 220.0, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 96000; i += 7)
            loop.setSample (ch, i, std::numeric_limits<float>::quiet_NaN());
    const auto f = rig.folder.file ("broken-loop.wav");
    ASSERT_TRUE (qora::test::writeWav (f, loop, 48000.0, 32));
    ASSERT_TRUE (rig.p.slicer.loadFile (f));
    rig.p.slicer.autoSlice (16);
    rig.p.slicer.publishToEngine (rig.p.slicePlayer);

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 100), 0);
    rig.p.processBlock (rig.buffer, on);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (rig.buffer.getSample (ch, i), 0.0f);
    EXPECT_EQ (rig.activeSlices(), 0); // the next block starts clean instead of failing again
}
