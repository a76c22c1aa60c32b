#include "AnalysisFixtures.h"
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/ImportSequence.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/SliceTags.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qora;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
bool loadBuffer (AudioSlicer& slicer, const TempFolder& folder, const juce::AudioBuffer<float>& buffer,
                 double rate, const char* name = "loop.wav")
{
    const auto f = folder.file (name);
    return qora::test::writeWav (f, buffer, rate) && slicer.loadFile (f);
}

/** 0.3 s decaying 55 Hz sine, 40 ms of noise, 2 s of a 1 kHz sine, back to back. */
juce::AudioBuffer<float> kickHatVocal (double sr, int& hatStart, int& vocalStart)
{
    const auto kick = test::makeSine (1, (int) (0.3 * sr), sr, 55.0, 0.8f, 0.1);
    const auto hat = test::makeNoise (1, (int) (0.04 * sr));
    const auto vocal = test::makeSine (1, (int) (2.0 * sr), sr, 1000.0, 0.5f);
    hatStart = kick.getNumSamples();
    vocalStart = hatStart + hat.getNumSamples();
    juce::AudioBuffer<float> out (1, vocalStart + vocal.getNumSamples());
    out.copyFrom (0, 0, kick, 0, 0, kick.getNumSamples());
    out.copyFrom (0, hatStart, hat, 0, 0, hat.getNumSamples());
    out.copyFrom (0, vocalStart, vocal, 0, 0, vocal.getNumSamples());
    return out;
}
} // namespace

TEST (AudioSlicerAnalysis, RebuildTagsEverySlice)
{
    TempFolder folder;
    AudioSlicer slicer;
    int hat = 0, vocal = 0;
    ASSERT_TRUE (loadBuffer (slicer, folder, kickHatVocal (44100.0, hat, vocal), 44100.0));
    slicer.addMarker (0);
    slicer.addMarker (hat);
    slicer.addMarker (vocal);
    const auto& slices = slicer.getSlices();
    ASSERT_EQ (slices.size(), 3u);
    EXPECT_STREQ (tagName (slices[0].tag), "Kick");
    EXPECT_STREQ (tagName (slices[1].tag), "Hi-Hat");
    EXPECT_STREQ (tagName (slices[2].tag), "Vocal");

    // A 63-frame slice is never classified.
    slicer.addMarker (vocal + 63);
    ASSERT_EQ (slicer.getSlices().size(), 4u);
    EXPECT_EQ ((int) slicer.getSlices()[2].tag, (int) SliceTags::none);
}

// A slice is named by the hit that starts it: a kick 200 ms into a slice that opens on a hat
// (a beat cut from a loop) does not make it a Kick, however it is made or moved.
TEST (AudioSlicerAnalysis, ASliceIsClassifiedUpToItsNextAttack)
{
    constexpr double sr = 44100.0;
    const int kickAt = (int) (0.2 * sr);
    const auto hat = test::makeNoise (1, (int) (0.04 * sr));
    const auto kick = test::makeSine (1, (int) (0.3 * sr), sr, 55.0, 0.8f, 0.1);
    juce::AudioBuffer<float> beat (1, kickAt + kick.getNumSamples());
    beat.clear();
    beat.copyFrom (0, 0, hat, 0, 0, hat.getNumSamples());
    beat.copyFrom (0, kickAt, kick, 0, 0, kick.getNumSamples());
    // Taken whole, the range does not sound like a hat: the kick's low end wins.
    ASSERT_NE ((int) classify (extractFeatures (beat, 0, beat.getNumSamples(), sr)), (int) SliceTags::hiHat);

    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, beat, sr));
    slicer.autoSlice (1);
    ASSERT_EQ (slicer.getSlices().size(), 1u);
    EXPECT_STREQ (tagName (slicer.getSlices()[0].tag), "Hi-Hat");
    slicer.addMarker (kickAt);
    ASSERT_EQ (slicer.getSlices().size(), 2u);
    EXPECT_STREQ (tagName (slicer.getSlices()[0].tag), "Hi-Hat");
    EXPECT_STREQ (tagName (slicer.getSlices()[1].tag), "Kick");
    slicer.dragMarker (1, kickAt + 2000); // the first slice now holds the kick's start
    EXPECT_STREQ (tagName (slicer.getSlices()[0].tag), "Hi-Hat");
}

TEST (AudioSlicerAnalysis, KeyIsDetectedAndLoggedOnEveryLoad)
{
    TempFolder folder;
    AudioSlicer slicer;
    LogCapture log;

    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeChord (2, 88200, 44100.0, { 440.0, 523.25, 659.26 }), 44100.0));
    EXPECT_EQ (keyName (slicer.getKey()), "Am");
    EXPECT_GT (slicer.getKey().confidence, 0.55f);
    const auto expected = fmt::format ("AudioSlicer: KEY detection → Am  (confidence={:.2f})", slicer.getKey().confidence);
    EXPECT_TRUE (log.contains (spdlog::level::info, expected)) << expected;
    // The key line comes before the load line.
    const auto lines = log.lines();
    ASSERT_GE (lines.size(), 2u);
    EXPECT_NE (lines[lines.size() - 2].find ("KEY detection"), std::string::npos);
    EXPECT_NE (lines.back().find ("AudioSlicer: loaded 'loop.wav'"), std::string::npos);

    log.clear();
    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeChord (1, 4095, 44100.0, { 440.0 }), 44100.0, "short.wav"));
    EXPECT_EQ (slicer.getKey().keyIndex, -1);
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: KEY detection → ?  (confidence=0.00)"));

    // A file without frames has no key and logs none.
    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeChord (2, 88200, 44100.0, { 440.0, 523.25, 659.26 }), 44100.0));
    log.clear();
    ASSERT_TRUE (loadBuffer (slicer, folder, juce::AudioBuffer<float> (1, 0), 44100.0, "empty.wav"));
    EXPECT_EQ (slicer.getKey().keyIndex, -1);
    EXPECT_EQ (slicer.getKey().confidence, 0.0f);
    EXPECT_FALSE (log.contains ("KEY detection"));
}

TEST (AudioSlicerAnalysis, DetectTempoStoresOnlyReliableEstimates)
{
    TempFolder folder;
    AudioSlicer slicer;
    LogCapture log;

    // Nothing loaded: 120, no log line, nothing changes.
    slicer.setOriginalBpm (100.0);
    EXPECT_EQ (slicer.detectTempo(), 120.0);
    EXPECT_EQ (slicer.getOriginalBpm(), 100.0);
    EXPECT_FALSE (log.contains ("BPM detection"));

    // Two bars at 90 BPM, or four at 180: logged, but not reliable, so the tempo stays.
    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeClickTrain (2, 8, 29400, 29400), 44100.0));
    EXPECT_EQ (slicer.getOriginalBpm(), 100.0); // loading does not detect the tempo
    EXPECT_EQ (slicer.detectTempo(), 100.0);
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: BPM detection → 90.0 BPM  (confidence=1.00, reliable=false)"));

    // Two bars at 120 BPM: reliable, stored.
    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeClickTrain (2, 8, 22050, 22050), 44100.0, "clear.wav"));
    const double bpm = slicer.detectTempo();
    EXPECT_EQ (bpm, 120.0);
    EXPECT_EQ (slicer.getOriginalBpm(), bpm);
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: BPM detection → 120.0 BPM  (confidence="));
    EXPECT_TRUE (log.contains ("reliable=true)"));

    // Three clicks: the fallback is logged and the loop tempo stays.
    ASSERT_TRUE (loadBuffer (slicer, folder, test::makeClickTrain (1, 3, 22050, 22050), 44100.0, "three.wav"));
    log.clear();
    EXPECT_EQ (slicer.detectTempo(), bpm);
    EXPECT_EQ (slicer.getOriginalBpm(), bpm);
    EXPECT_TRUE (log.contains (spdlog::level::info,
                               "AudioSlicer: BPM detection → 120.0 BPM  (confidence=0.00, reliable=false)"));
}

TEST (AudioSlicerAnalysis, NonFiniteSamplesInAFileAreHarmless)
{
    TempFolder folder;
    AudioSlicer slicer;
    int hat = 0, vocal = 0;
    const auto noisy = test::withNonFinite (kickHatVocal (44100.0, hat, vocal), 331);
    ASSERT_TRUE (loadBuffer (slicer, folder, noisy, 44100.0));
    EXPECT_TRUE (std::isfinite (slicer.getKey().confidence));
    slicer.autoSlice (8);
    EXPECT_EQ (slicer.getSlices().size(), 8u);
    for (const auto& s : slicer.getSlices())
        EXPECT_LT (s.tag, SliceTags::count);
    const double bpm = slicer.detectTempo();
    EXPECT_GE (bpm, 60.0);
    EXPECT_LE (bpm, 200.0);
}

TEST (AudioSlicerAnalysis, ImportLoadsSlicesPublishesAndAppliesTheGroove)
{
    TempFolder folder;
    AudioSlicer slicer;
    SlicePlayer player;
    player.prepare (44100.0, 512);

    // One bar at 120 BPM with a click on every 8th note: eight steps with onsets.
    const auto loop = test::makeClickTrain (2, 8, 11025, 11025);
    const auto file = folder.file ("groove.wav");
    ASSERT_TRUE (test::writeWav (file, loop, 44100.0));

    for (auto& o : player.sequencer.grooveOffsets)
        o.store (0.3f);
    GrooveTemplate groove;
    ASSERT_TRUE (importIntoSlicer (slicer, player, file, &groove));
    EXPECT_EQ (slicer.getSlices().size(), 8u);
    const auto table = player.tableSnapshot();
    ASSERT_NE (table, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (table->slots[(size_t) i].active) << i;
    // The click at frame 0 sits in the first analysis frame, which can never be a peak.
    EXPECT_GE (groove.stepsWithOnsets, 7);
    EXPECT_LE (groove.stepsWithOnsets, 8);
    for (size_t s = 0; s < 16; ++s)
        EXPECT_EQ (player.sequencer.grooveOffsets[s].load(), groove.offsets[s]) << s;
    EXPECT_FALSE (player.sequencer.grooveOn.load()); // GROOVE itself is left alone
}

TEST (AudioSlicerAnalysis, ImportKeepsTheOffsetsOfASparseLoopAndFailsOnMissingFiles)
{
    TempFolder folder;
    AudioSlicer slicer;
    SlicePlayer player;
    player.prepare (44100.0, 512);
    for (auto& o : player.sequencer.grooveOffsets)
        o.store (0.2f);

    // Hits on steps 0 and 8 of two bars only.
    const auto sparse = test::makeClicks (1, 4 * 44100, { 0, 44100, 88200, 132300 });
    const auto file = folder.file ("sparse.wav");
    ASSERT_TRUE (test::writeWav (file, sparse, 44100.0));
    GrooveTemplate groove;
    ASSERT_TRUE (importIntoSlicer (slicer, player, file, &groove));
    EXPECT_LE (groove.stepsWithOnsets, 3);
    for (auto& o : player.sequencer.grooveOffsets)
        EXPECT_EQ (o.load(), 0.2f);

    LogCapture log;
    const auto slicesBefore = slicer.getSlices().size();
    EXPECT_FALSE (importIntoSlicer (slicer, player, folder.file ("missing.wav")));
    EXPECT_EQ (slicer.getSlices().size(), slicesBefore);
    EXPECT_TRUE (log.contains (spdlog::level::err, "AudioSlicer: file not found:"));
    for (auto& o : player.sequencer.grooveOffsets)
        EXPECT_EQ (o.load(), 0.2f);
}
