/*
 * Stresses the slicer, the stretch worker and the player together: the test's thread keeps editing
 * an AudioSlicer, publishing its table and asking for new tempi, while the StretchThread stretches
 * in the background and an audio-thread loop triggers and renders slices. Each round waits three
 * audio blocks so the audio thread meets every published state. A final, known edit then has to
 * show up as the published stretched set. The test then checks several things: the output stayed
 * finite and audible, it never went above the VoiceCeiling bound, stretched slots were actually
 * played, and only the final table's slots are ready.
 */
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/StretchThread.h"
#include "support/AudioThreadLoop.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "VoiceCeiling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace qora;

namespace
{
// Writes three constant-level WAV loops with different channel counts, lengths and rates. The
// level is 0.3, 0.4 and 0.5 for index 0, 1 and 2; for example, loop0.wav is stereo, 24000 frames
// at 44100 Hz.
std::vector<juce::File> writeLoops (const test::TempFolder& folder)
{
    std::vector<juce::File> files;
    struct Spec
    {
        int channels, frames;
        double rate;
    };
    int index = 0;
    for (const auto s : { Spec { 2, 24000, 44100.0 }, Spec { 1, 16000, 48000.0 }, Spec { 2, 3000, 22050.0 } })
    {
        // One level throughout, so the mix of the voices is their gains' sum (see VoiceCeiling.h).
        juce::AudioBuffer<float> buffer (s.channels, s.frames);
        for (int c = 0; c < s.channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f + 0.1f * (float) index, s.frames);
        const auto f = folder.file ("loop" + juce::String (index++) + ".wav");
        EXPECT_TRUE (test::writeWav (f, buffer, s.rate));
        files.push_back (f);
    }
    return files;
}

// A generous 30 s limit, since passes compete with the audio loop and the edits.
bool waitFor (const std::function<bool()>& condition) { return qora::test::waitFor (condition, 30000); }
} // namespace

TEST (StretchStress, TempoRequestsWhileSlicingAndPlayingWithBpmSync)
{
    test::TempFolder folder;
    const auto files = writeLoops (folder);

    AudioSlicer slicer;
    SlicePlayer player;
    // The block size matches the 256-sample blocks the audio loop renders.
    player.prepare (44100.0, 256);
    player.bpmSync = true;
    StretchThread worker (player);
    worker.startThread();

    std::atomic<int> stretchedStarts { 0 }, overCeiling { 0 }, soundingAtBlockEnd { 0 };
    test::AudioThreadLoop audio (2, 256, [&] (int i, juce::AudioBuffer<float>& out) {
        player.noteOn (i % 16, 0.9f);
        player.render (out, 256);
        // The ceiling is read from the voices' state right after render, as VoiceCeiling requires.
        overCeiling += test::lastSampleWithinCeiling (player, out, 256) ? 0 : 1;
        soundingAtBlockEnd += out.getSample (0, 255) != 0.0f ? 1 : 0;
        // Reads the first voice of the slice that was just triggered.
        const auto& v = player.voice ((i % 16) * SlicePlayer::voicesPerSlice);
        // A stretched slot plays its whole buffer; a slice of the sample never does (at least
        // two slices per loop).
        if (v.active && v.source != nullptr && v.start == 0 && v.end == v.source->getNumSamples())
            stretchedStarts.fetch_add (1);
    });

    // The message thread: imports, re-slices, trims, tempo changes and requests, all while the
    // worker stretches and the audio thread plays.
    const double tempi[] = { 90.0, 133.0, 120.0, 174.0, 61.0, 240.0, 100.0 };
    for (int round = 0; round < 30; ++round)
    {
        // Every fifth round loads the next file in turn: rounds 0, 5, 10, 15, 20 and 25 use files
        // 0, 1, 2, 0, 1 and 2.
        if (round % 5 == 0)
        {
            ASSERT_TRUE (slicer.loadFile (files[(size_t) (round / 5) % files.size()]));
        }
        // Slice counts cycle from 2 to 10.
        slicer.autoSlice (2 + round % 9);
        // Rounds 3, 7, 11 and so on set an unknown tempo (0), which makes the worker copy slices
        // unchanged; other rounds use 120 + round, e.g. 125 in round 5.
        slicer.setOriginalBpm (round % 4 == 3 ? 0.0 : 120.0 + round);
        if (! slicer.getSlices().empty())
        {
            auto p = slicer.getSlices()[0].params;
            p.startTrim = 0.1f * (float) (round % 3);
            slicer.setSliceParams (0, p);
        }
        slicer.publishToEngine (player);
        // Two different requests back to back, e.g. 90 then 174 in round 0, so a request often
        // arrives while a pass is running.
        worker.requestStretch (tempi[round % 7], slicer.getOriginalBpm());
        worker.requestStretch (tempi[(round + 3) % 7], slicer.getOriginalBpm());
        // Rounds 11 and 23 also clear the sample and publish the empty table before one more
        // request.
        if (round % 12 == 11)
        {
            slicer.clearSample();
            slicer.publishToEngine (player);
            worker.requestStretch (150.0, 120.0);
        }
        player.collectGarbage();
        const int target = audio.blocks() + 3;
        while (audio.blocks() < target)
            std::this_thread::yield();
    }

    // A last request after the edits: the published set matches the final table.
    ASSERT_TRUE (slicer.loadFile (files[0]));
    slicer.autoSlice (4);
    slicer.setOriginalBpm (120.0);
    slicer.publishToEngine (player);
    const int before = worker.getPassCount();
    worker.requestStretch (150.0, 120.0);
    // Waits for a pass that started after the final request, and at least two passes overall.
    ASSERT_TRUE (waitFor ([&] { return worker.getPassCount() > before && worker.getPassCount() >= 2; }));
    ASSERT_TRUE (waitFor ([&] {
        const auto set = player.stretchedSetSnapshot();
        // files[0] has 24000 frames, so four slices of 6000; stretching from 120 to 150 BPM scales
        // each by 120 / 150 = 0.8.
        return set != nullptr && set->isReady (0) && set->slots[0]->getNumSamples() == 4800; // 6000 × 0.8
    }));
    const int target = audio.blocks() + 40;
    while (audio.blocks() < target)
        std::this_thread::yield();

    // The audio loop is stopped before the worker shuts down, so no block renders during teardown.
    audio.stop();
    EXPECT_TRUE (worker.shutdown (5000));
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.loudBlocks(), 0);
    // No block ended louder than its sounding voices' gains allow.
    EXPECT_EQ (overCeiling.load(), 0);
    // More than ten blocks must still be sounding at their last sample, so the ceiling check was
    // not passed trivially by silence.
    EXPECT_GT (soundingAtBlockEnd.load(), 10);
    EXPECT_GT (stretchedStarts.load(), 0);
    const auto set = player.stretchedSetSnapshot();
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (set->isReady (s) && set->slots[(size_t) s]->getNumSamples() == 4800) << s;
    // The final table has four slices, so slots 4 to 15 must hold nothing ready.
    for (int s = 4; s < 16; ++s)
        EXPECT_FALSE (set->isReady (s)) << s;
    player.collectGarbage();
}
