/*
 * Runs a SlicePlayer on an AudioThreadLoop thread while the test thread loads, slices, edits and
 * publishes AudioSlicer content. At the same time a worker thread publishes stretched slice sets
 * and flips bpmSync. The audio callback sends note-ons and note-offs and renders blocks of 64, 160
 * or 256 samples. It counts blocks whose last sample is louder than the ceiling in VoiceCeiling.h
 * allows, and blocks still sounding at their end. After twelve rounds the threads are stopped, and
 * the test checks for finite output, enough blocks, loud output and no block over the ceiling.
 */
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "support/AudioThreadLoop.h"
#include "support/TestFiles.h"
#include "VoiceCeiling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace qora;

namespace
{
/** Loops of different lengths, rates and channel counts with clicks to slice at: one level
    (0.5) with small clicks on it, so the mix of the voices is nearly their gains' sum (see
    VoiceCeiling.h). */
std::vector<juce::File> writeLoops (const qora::test::TempFolder& folder)
{
    std::vector<juce::File> files;
    struct Spec { int channels; int frames; double rate; };
    int index = 0;
    // The loops differ in channel count, length and sample rate, and none of the rates except 48
    // kHz matches the player's rate.
    for (const auto s : { Spec { 1, 30000, 44100.0 }, Spec { 2, 52000, 48000.0 }, Spec { 2, 9000, 22050.0 } })
    {
        juce::AudioBuffer<float> buffer (s.channels, s.frames);
        for (int c = 0; c < s.channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, s.frames);
        // A click starts every 4000 frames from frame 1000 and lasts 300 samples, alternating
        // ±0.05 and decaying by exp(−i / 60). Stopping 400 frames before the end keeps each click
        // inside the buffer.
        for (int at = 1000; at < s.frames - 400; at += 4000)
            for (int i = 0; i < 300; ++i)
                for (int c = 0; c < s.channels; ++c)
                    buffer.addSample (c, at + i, (i % 2 ? 0.05f : -0.05f) * std::exp (-(float) i / 60.0f));
        const auto f = folder.file ("loop" + juce::String (index++) + ".wav");
        EXPECT_TRUE (qora::test::writeWav (f, buffer, s.rate));
        files.push_back (f);
    }
    return files;
}

// Builds an unstretched set by copying each active slot's play range from the table's source into
// its own buffer. Inactive slots, or a table with no source, leave that slot empty.
std::shared_ptr<const StretchedSliceSet> stretchedSetFrom (const SliceTable& table)
{
    auto set = std::make_shared<StretchedSliceSet>();
    for (int s = 0; s < SliceTable::numSlots; ++s)
    {
        const auto& slot = table.slots[(size_t) s];
        if (! slot.active || table.source == nullptr)
            continue;
        const int length = slot.playEnd - slot.playStart;
        auto b = std::make_shared<juce::AudioBuffer<float>> (table.source->getNumChannels(), length);
        for (int c = 0; c < b->getNumChannels(); ++c)
            b->copyFrom (c, 0, *table.source, c, slot.playStart, length);
        set->slots[(size_t) s] = std::move (b);
    }
    return set;
}
} // namespace

TEST (SlicerStress, ImportsEditsAndStretchesWhileTheAudioThreadPlays)
{
    qora::test::TempFolder folder;
    const auto files = writeLoops (folder);

    AudioSlicer slicer;
    SlicePlayer player;
    // The rendered blocks of 64, 160 and 256 samples never exceed the 256-sample block size
    // prepared here.
    player.prepare (48000.0, 256);
    player.setHostTransport (180.0, 0.0, false);
    player.sequencer.grooveOn = true;
    // Row r switches on every (1 + r % 3)th step, so the rows have different densities.
    for (int row = 0; row < 16; ++row)
        for (int k = 0; k < 16; k += 1 + row % 3)
            player.sequencer.step (0, row, k).on = true;
    player.sequencer.setPlaying (true);

    std::atomic<bool> stop { false };
    std::atomic<int> overCeiling { 0 }, soundingAtBlockEnd { 0 };
    qora::test::AudioThreadLoop audio (2, 256, [&] (int i, juce::AudioBuffer<float>& out) {
        // Every 7th block starts a note on slot i % 16, and every 11th block stops one, so voices
        // start and stop in the middle of playback.
        if (i % 7 == 0)
            player.noteOn (i % 16, 0.9f);
        if (i % 11 == 0)
            player.noteOff ((i / 11) % 16);
        // The block length cycles through 64, 160 and 256.
        const int n = 64 + (i % 3) * 96;
        player.render (out, n);
        overCeiling += qora::test::lastSampleWithinCeiling (player, out, n) ? 0 : 1;
        soundingAtBlockEnd += out.getSample (0, n - 1) != 0.0f ? 1 : 0;
    });

    std::thread worker ([&] {
        while (! stop.load())
        {
            // Each pass builds a set from the player's current table, publishes it and flips
            // bpmSync, every 2 ms.
            const auto table = player.tableSnapshot();
            player.publishStretchedSet (stretchedSetFrom (*table));
            player.bpmSync = ! player.bpmSync.load();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        ASSERT_TRUE (slicer.loadFile (files[(size_t) round % files.size()]));
        // The slice count runs from 4 to 16.
        slicer.autoSlice (4 + round % 13);
        slicer.publishToEngine (player);
        slicer.detectTransients (1.0f, 40.0f);
        slicer.publishToEngine (player);
        if (! slicer.getMarkers().empty())
            slicer.moveMarker ((int) slicer.getMarkers().size() / 2, 2000 * round);
        auto p = slicer.getSlices().empty() ? SliceParams {} : slicer.getSlices()[0].params;
        p.reverse = round % 2 == 0;
        p.tune = (float) (round % 5) - 2.0f;
        p.fadeOut = 0.2f;
        slicer.setSliceParams (0, p);
        slicer.publishToEngine (player);
        for (int k = 0; k < 16; ++k)
        {
            // Arguments are bank, row and step. Each round toggles sixteen steps and sets
            // probabilities from 0.5 to 0.95 and conditions 0 to 6.
            auto& s = player.sequencer.step (round % 4, k, (k + round) % 16);
            s.on = ! s.on.load();
            s.prob = 0.5f + 0.03f * (float) k;
            s.cond = (uint8_t) (k % 7);
        }
        player.sequencer.activeBank = round % 2;
        player.noOverlap = round % 3 == 0;
        player.noteOn (round % 16, 0.85f);
        if (round % 8 == 7)
        {
            // In round 7 the sample is cleared and the empty state is published while playback
            // goes on.
            slicer.clearSample();
            slicer.publishToEngine (player);
        }
        player.collectGarbage();
        // Let the audio thread run a few blocks between rounds.
        const int target = audio.blocks() + 2;
        while (audio.blocks() < target)
            std::this_thread::yield();
    }

    // Raising the flag first ends the worker's loop; the audio thread is stopped before joining
    // the worker.
    stop = true;
    audio.stop();
    worker.join();
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.blocks(), 12 * 2);
    EXPECT_GT (audio.loudBlocks(), 0);
    // No block ended louder than its sounding voices' gains allow.
    EXPECT_EQ (overCeiling.load(), 0);
    EXPECT_GT (soundingAtBlockEnd.load(), 10);
}
