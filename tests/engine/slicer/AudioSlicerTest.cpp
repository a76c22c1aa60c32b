/*
 * Exercises AudioSlicer end to end: audio is written into a TempFolder and loaded with loadFile.
 * It is then cut into slices by equal division, by hand-placed, dragged or grid-snapped markers,
 * or by transient detection. Each result is checked through the markers, the derived slices,
 * onSlicesChanged counts, captured log lines and the table a SlicePlayer receives. Slices are
 * derived from the sorted marker list, so most tests place markers and then read back start, end,
 * name, rms, tag and params. The helpers build constant buffers, write and then load files,
 * snapshot the state a failed load must not touch, and assemble a raw MP3 stream.
 */
#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SlicePlayer.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qora;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
// Every channel holds the same value, so a slice's RMS equals that value and every slice starts
// loud. This keeps the expected levels, tags and trims easy to predict.
juce::AudioBuffer<float> constant (int channels, int frames, float value)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, frames);
    return b;
}

/** Writes `buffer` as a WAV and loads it into `slicer`. */
bool loadBuffer (AudioSlicer& slicer, const TempFolder& folder, const juce::AudioBuffer<float>& buffer,
                 double rate, const char* name = "loop.wav")
{
    // Loading runs only when writing succeeded, because of the short-circuit. The default name
    // matters: the drag test reopens "loop.wav" by name in a second slicer.
    const auto f = folder.file (name);
    return qora::test::writeWav (f, buffer, rate) && slicer.loadFile (f);
}

/** Everything a failed operation must leave alone. */
struct Snapshot
{
    // Captures the sizes, rate, path, markers and slice count, but not sample data or slice
    // settings. The buffer object's identity is checked separately by address.
    explicit Snapshot (const AudioSlicer& s)
        : frames (s.getSampleBuffer().getNumSamples()), rate (s.getSampleRate()),
          file (s.getFile().getFullPathName()), markers (s.getMarkers()), sliceCount (s.getSlices().size())
    {
    }
    bool operator== (const Snapshot& o) const
    {
        return frames == o.frames && rate == o.rate && file == o.file && markers == o.markers
               && sliceCount == o.sliceCount;
    }
    int frames;
    double rate;
    juce::String file;
    std::vector<int32_t> markers;
    size_t sliceCount;
};

/** A minimal MPEG-1 layer III stream: `frames` mono 128 kbit/s frames of digital silence. */
juce::MemoryBlock silentMp3 (int frames)
{
    juce::MemoryBlock data;
    for (int f = 0; f < frames; ++f)
    {
        // Only the four header bytes are set and the rest of each frame stays zero. The MP3 test
        // expects every decoded sample to be exactly zero.
        uint8_t frame[417] {};
        frame[0] = 0xFF;
        frame[1] = 0xFB; // MPEG-1, layer III, no CRC
        frame[2] = 0x90; // 128 kbit/s, 44100 Hz, no padding
        frame[3] = 0xC0; // mono
        data.append (frame, sizeof (frame));
    }
    return data;
}
} // namespace

TEST (AudioSlicer, TenSecondsAt48kSliceIntoEightEqualParts)
{
    TempFolder folder;
    AudioSlicer slicer;
    LogCapture log;
    // 480000 frames at 48 kHz is ten seconds; eight equal parts give 60000 frames each.
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (1, 480000, 0.25f), 48000.0));
    EXPECT_EQ (slicer.getSampleRate(), 48000.0);
    EXPECT_EQ (slicer.getSampleBuffer().getNumSamples(), 480000);
    EXPECT_TRUE (slicer.getMarkers().empty());
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: loaded 'loop.wav' — 1 ch, 480000 samples @ 48000 Hz"));

    slicer.autoSlice (8);
    ASSERT_EQ (slicer.getMarkers().size(), 8u);
    ASSERT_EQ (slicer.getSlices().size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const auto& s = slicer.getSlices()[(size_t) i];
        // Markers start at frame 0 and step by 480000 / 8 = 60000. The last slice, i = 7, ends at
        // 480000, the buffer's length.
        EXPECT_EQ (slicer.getMarkers()[(size_t) i], i * 60000);
        EXPECT_EQ (s.start, i * 60000);
        EXPECT_EQ (s.end, (i + 1) * 60000);
        // Names are "S" plus the one-based index, S1 to S8.
        EXPECT_EQ (s.name, ("S" + juce::String (i + 1)).toStdString());
        EXPECT_NEAR (s.rms, 0.25f, 1e-4f);
        EXPECT_EQ (s.tag, 7); // a constant level lies entirely below 100 Hz: Sub
        EXPECT_EQ (s.params.startTrim, 0.0f); // starts loud: no trim
    }
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: auto-sliced into 8 parts"));
}

TEST (AudioSlicer, AutoSliceClampsTheCount)
{
    TempFolder folder;
    struct Case { int n; size_t slices; };
    // A count of zero or below gives a single slice, and a count above 64 gives 64. Splitting 6400
    // frames 64 ways leaves 100 frames per slice.
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { -5, 1 }, Case { 100, 64 }, Case { 64, 64 } })
    {
        AudioSlicer slicer;
        ASSERT_TRUE (loadBuffer (slicer, folder, constant (2, 6400, 0.5f), 44100.0));
        slicer.autoSlice (c.n);
        EXPECT_EQ (slicer.getSlices().size(), c.slices) << c.n;
        // Whatever the count, the last slice reaches the end of the buffer.
        EXPECT_EQ (slicer.getSlices().back().end, 6400);
    }
}

TEST (AudioSlicer, LeadingSilenceTrimsOnlyTheFirstSlice)
{
    TempFolder folder;
    struct Case { int silentFrames; float expectedTrim; };
    // First slice is 60000 frames long: a start after 600 frames is trimmed, before it is not.
    for (const auto c : { Case { 10000, 10000.0f / 60000.0f }, Case { 500, 0.0f }, Case { 0, 0.0f } })
    {
        // Both channels start silent, and only the right channel turns loud from silentFrames on.
        // Detection therefore has to look across channels rather than at the left one alone.
        auto buffer = constant (2, 480000, 0.0f);
        for (int i = c.silentFrames; i < 480000; ++i)
            buffer.setSample (1, i, 0.5f); // only the right channel is loud
        // The quiet blip sits in the middle of the silent run, or at frame 0 when there is no
        // silence. Because it is below the threshold, it must not count as the start of sound.
        buffer.setSample (0, c.silentFrames / 2, 0.003f); // below -50 dBFS: still silence
        AudioSlicer slicer;
        ASSERT_TRUE (loadBuffer (slicer, folder, buffer, 48000.0));
        slicer.autoSlice (8);
        // With 10000 silent frames the trim is 10000 / 60000 ≈ 0.1667 of the first slice. With 500
        // frames the start stays under the 600-frame threshold, so the trim is 0.
        EXPECT_FLOAT_EQ (slicer.getSlices()[0].params.startTrim, c.expectedTrim) << c.silentFrames;
        // The second slice begins at frame 60000, which is loud in every case, so its trim stays
        // 0.
        EXPECT_EQ (slicer.getSlices()[1].params.startTrim, 0.0f);
    }
}

TEST (AudioSlicer, MarkersAddMoveRemoveAndTheLimit)
{
    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (1, 48000, 0.1f), 48000.0));
    int changes = 0;
    // Counts every notification, so the test can tell which calls rebuild the slices.
    slicer.onSlicesChanged = [&] { ++changes; };

    slicer.autoSlice (4); // 0, 12000, 24000, 36000
    auto params = slicer.getSlices()[1].params;
    params.volume = 0.5f;
    slicer.setSliceParams (1, params);
    // Volume and tag are edited on slice 1 so that a later duplicate add can be seen to keep them.
    slicer.setSliceTag (1, 3);
    slicer.setSliceParams (9, params); // out of range: ignored
    slicer.setSliceTag (-1, 3);

    // A marker already present: its index, nothing rebuilt.
    changes = 0;
    EXPECT_EQ (slicer.addMarker (12000), 1);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (slicer.getSlices()[1].params.volume, 0.5f);
    EXPECT_EQ (slicer.getSlices()[1].tag, 3);

    // A new marker: inserted in order, every slice back to defaults.
    EXPECT_EQ (slicer.addMarker (6000), 1);
    // Inserting 6000 rebuilds once and moves each later marker up one index.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (slicer.getMarkers(), (std::vector<int32_t> { 0, 6000, 12000, 24000, 36000 }));
    // Slice 2 is now the 12000 to 24000 range that held volume 0.5 as slice 1; the rebuild reset
    // it to 1.0.
    EXPECT_EQ (slicer.getSlices()[2].params.volume, 1.0f);
    // 999999 lies past the 48000-frame buffer, so it becomes 48000 - 1 = 47999 and is appended at
    // index 5. It is removed again right after.
    EXPECT_EQ (slicer.addMarker (999999), 5); // clamped to the last frame
    EXPECT_EQ (slicer.getMarkers().back(), 47999);
    slicer.removeMarker (5);

    // Moving a marker onto its neighbour: one slice fewer, names skip a number.
    slicer.moveMarker (2, 6000);
    // moveMarker keeps the moved value even when it equals a neighbour, so the list holds 6000
    // twice.
    EXPECT_EQ (slicer.getMarkers(), (std::vector<int32_t> { 0, 6000, 6000, 24000, 36000 }));
    // The zero-length range between the two 6000s yields no slice, so five markers give four
    // slices.
    ASSERT_EQ (slicer.getSlices().size(), 4u);
    // Names follow the marker index plus one. The empty range at marker 1 would have been S2, so
    // the slices read S1, S3, S4, S5.
    EXPECT_EQ (slicer.getSlices()[1].name, "S3");
    EXPECT_EQ (slicer.getSlices()[2].name, "S4");

    slicer.removeMarker (1);
    EXPECT_EQ (slicer.getMarkers(), (std::vector<int32_t> { 0, 6000, 24000, 36000 }));
    slicer.removeMarker (7);   // ignored
    slicer.moveMarker (-1, 5); // ignored
    EXPECT_EQ (slicer.getMarkers().size(), 4u);

    // At most 65 markers.
    slicer.clearSlices();
    // Each new marker lies after all earlier ones, so it is appended and its index equals i. The
    // 65 markers run from 0 to 6400.
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ (slicer.addMarker (i * 100), i);
    // The 66th marker is refused with -1, the same value addMarker returns when nothing is loaded,
    // and the list stays as it was.
    EXPECT_EQ (slicer.addMarker (30000), -1);
    EXPECT_EQ (slicer.getMarkers().size(), 65u);
    // 65 distinct markers give 65 slices.
    EXPECT_EQ (slicer.getSlices().size(), 65u);
}

TEST (AudioSlicer, NothingLoadedMeansNoMarkersOrSlices)
{
    AudioSlicer slicer;
    // With no sample loaded, every marker operation leaves the lists empty and addMarker reports
    // -1.
    EXPECT_EQ (slicer.addMarker (10), -1);
    slicer.autoSlice (8);
    slicer.detectTransients (1.0f, 80.0f);
    slicer.quantizeMarkers (16);
    EXPECT_TRUE (slicer.getMarkers().empty());
    EXPECT_TRUE (slicer.getSlices().empty());
}

TEST (AudioSlicer, QuantizeSnapsToTheGridAndMerges)
{
    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (1, 44100, 0.1f), 44100.0));
    int changes = 0;
    slicer.onSlicesChanged = [&] { ++changes; };
    for (const int m : { 0, 5000, 6000, 12000, 44000 })
        slicer.addMarker (m);

    changes = 0;
    // No tempo was set before this call, so the 120 BPM in use is the slicer's starting value.
    slicer.quantizeMarkers (16); // 120 BPM: grid 5512.5 frames
    // Markers round to the 5512.5-frame grid. 5000 / 5512.5 ≈ 0.91 and 6000 / 5512.5 ≈ 1.09 both
    // snap to step 1, written as 5512, and merge into one. 12000 snaps to step 2, 11025. 44000 /
    // 5512.5 ≈ 7.98 snaps to step 8, 44100, which is clamped to the last frame, 44099.
    EXPECT_EQ (slicer.getMarkers(), (std::vector<int32_t> { 0, 5512, 11025, 44099 }));
    EXPECT_EQ (changes, 2); // the rebuild and once more
    EXPECT_EQ (slicer.getSlices().size(), 4u);

    // A tempo of 0 and a division count of 0 each leave the markers alone and fire no callback, so
    // the count stays at 2.
    slicer.setOriginalBpm (0.0);
    slicer.quantizeMarkers (16); // no tempo: nothing happens
    slicer.setOriginalBpm (120.0);
    slicer.quantizeMarkers (0);
    EXPECT_EQ (changes, 2);
}

TEST (AudioSlicer, TransientSlicingKeepsTheEarliest65Markers)
{
    TempFolder folder;
    const double sr = 44100.0;
    // 100 hits are spaced 4410 frames apart (0.1 s at 44.1 kHz) from frame 1000, plus 2000 frames
    // of tail, for 443000 frames in all. Each hit is 300 frames of alternating sign that decays by
    // a factor of e every 50 frames.
    auto buffer = constant (1, 100 * 4410 + 2000, 0.0f);
    for (int hit = 0; hit < 100; ++hit)
        for (int i = 0; i < 300; ++i)
            buffer.setSample (0, 1000 + hit * 4410 + i, (i % 2 == 0 ? 0.8f : -0.8f) * std::exp (-(float) i / 50.0f));
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, buffer, sr));
    LogCapture log;
    slicer.detectTransients (1.0f, 80.0f);
    // The detector runs directly with the same arguments, so the slicer's markers can be compared
    // with its raw onsets.
    const auto onsets = qora::detectOnsets (slicer.getSampleBuffer(), sr, 1.0f, 80.0f);
    // More than 64 onsets ensures the marker cap is what limits the result.
    ASSERT_GT (onsets.size(), 64u);
    ASSERT_EQ (slicer.getMarkers().size(), 65u);
    // Frame 0 heads the list, so 64 onsets plus it make the 65 markers.
    EXPECT_EQ (slicer.getMarkers()[0], 0);
    // The first onset must land within 768 frames of the first hit at frame 1000.
    EXPECT_NEAR (slicer.getMarkers()[1], 1000, 768);
    for (size_t i = 1; i < 65; ++i)
        EXPECT_EQ (slicer.getMarkers()[i], onsets[i - 1]) << i; // the earliest onsets, in order
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: transient detection found 65 slices"));

    AudioSlicer shortOne;
    ASSERT_TRUE (loadBuffer (shortOne, folder, constant (1, 1000, 0.5f), sr, "short.wav"));
    shortOne.detectTransients (1.0f, 80.0f);
    // A constant level has no onset, so only the marker at frame 0 remains and one slice covers
    // all 1000 frames.
    EXPECT_EQ (shortOne.getMarkers(), (std::vector<int32_t> { 0 }));
    ASSERT_EQ (shortOne.getSlices().size(), 1u);
    EXPECT_EQ (shortOne.getSlices()[0].end, 1000);
}

TEST (AudioSlicer, BadInputIsLoggedAndChangesNothing)
{
    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (2, 4800, 0.3f), 48000.0, "good.wav"));
    // autoSlice gives the slicer markers and slices, so a failed load that cleared them would show
    // up in the snapshot.
    slicer.autoSlice (4);

    // Over 100 MB, as a sparse file.
    const auto big = folder.file ("big.wav");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        out.write ("RIFF", 4);
        // The file ends up 104857601 + 3 × 1048576 + 1 bytes. Divided by 1048576, that is 103 in
        // whole units, the size the error line reports.
        ASSERT_TRUE (out.setPosition (104857601 + 1048576 * 3));
        out.write ("x", 1);
    }
    // A WAV whose data stops far short of what its header promises.
    const auto truncated = folder.file ("truncated.wav");
    // Writes a 16-bit stereo file of 48000 frames, of which only the first 1000 bytes are kept
    // below.
    ASSERT_TRUE (qora::test::writeWav (truncated, constant (2, 48000, 0.2f), 48000.0, 16));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (truncated.loadFileAsData (bytes));
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), 1000));
    }
    const auto text = folder.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("these are not the samples you are looking for\n"));
    const auto noExtension = folder.file ("noise.xyz");
    ASSERT_TRUE (noExtension.replaceWithText ("RIFF"));

    struct Case { juce::File file; std::string line; };
    const std::vector<Case> cases {
        { folder.file ("missing.wav"), "AudioSlicer: file not found: " + folder.file ("missing.wav").getFullPathName().toStdString() },
        { big, "AudioSlicer: file too large (103 MB > 100 MB)" },
        { truncated, "AudioSlicer: unsupported format or cannot open: truncated.wav" },
        { text, "AudioSlicer: unsupported format or cannot open: notes.wav" },
        { noExtension, "AudioSlicer: unsupported format or cannot open: noise.xyz" },
    };
    for (const auto& c : cases)
    {
        const Snapshot before (slicer);
        // The address is kept to show that a failed load does not replace the buffer object, which
        // the value snapshot cannot show.
        const auto* bufferBefore = &slicer.getSampleBuffer();
        LogCapture log;
        // Each case must return false, log its line at error level, and leave both the snapshot
        // and the buffer object unchanged.
        EXPECT_FALSE (slicer.loadFile (c.file)) << c.line;
        EXPECT_TRUE (log.contains (spdlog::level::err, c.line)) << c.line;
        EXPECT_TRUE (Snapshot (slicer) == before) << c.line;
        EXPECT_EQ (&slicer.getSampleBuffer(), bufferBefore);
    }
}

TEST (AudioSlicer, EmptyWavLoadsWithoutSlices)
{
    TempFolder folder;
    AudioSlicer slicer;
    LogCapture log;
    // A buffer with one channel and zero frames still writes and loads successfully.
    ASSERT_TRUE (loadBuffer (slicer, folder, juce::AudioBuffer<float> (1, 0), 22050.0, "empty.wav"));
    EXPECT_TRUE (log.contains (spdlog::level::info, "AudioSlicer: loaded 'empty.wav' — 1 ch, 0 samples @ 22050 Hz"));
    // With no samples no key is reported, so keyIndex is -1.
    EXPECT_EQ (slicer.getKey().keyIndex, -1);
    slicer.autoSlice (8);
    EXPECT_TRUE (slicer.getSlices().empty());

    SlicePlayer player;
    slicer.publishToEngine (player);
    // With no slices, publishing leaves every slot of the player's table inactive.
    EXPECT_EQ (player.tableSnapshot()->activeMask(), 0u);
}

TEST (AudioSlicer, ReadsAiffFlacAndMp3)
{
    TempFolder folder;
    AudioSlicer slicer;
    auto& formats = slicer.getFormatManager();
    // All five extensions, including both AIFF spellings, must map to a registered format.
    for (const char* ext : { "wav", "aiff", "aif", "flac", "mp3" })
        EXPECT_NE (formats.findFormatForFileExtension (ext), nullptr) << ext;

    const auto source = qora::test::makeSine (2, 4410, 44100.0, 220.0, 0.5f);
    for (const char* name : { "loop.aiff", "loop.flac" })
    {
        const auto f = folder.file (name);
        auto* format = formats.findFormatForFileExtension (f.getFileExtension());
        ASSERT_NE (format, nullptr);
        {
            auto stream = f.createOutputStream();
            ASSERT_NE (stream, nullptr);
            // In JUCE the writer takes ownership of the stream when creation succeeds, so the
            // stream is released only after the null check. The enclosing braces destroy the
            // writer, completing the file, before it is loaded.
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()));
        }
        ASSERT_TRUE (slicer.loadFile (f)) << name;
        EXPECT_EQ (slicer.getSampleBuffer().getNumChannels(), 2);
        EXPECT_EQ (slicer.getSampleBuffer().getNumSamples(), 4410);
        // 16-bit storage quantises the sine, hence the 1e-3 tolerance.
        EXPECT_NEAR (slicer.getSampleBuffer().getSample (1, 100), source.getSample (1, 100), 1e-3f);
    }

    // MP3 decoding: a hand-made stream of silent layer III frames.
    const auto mp3 = folder.file ("silence.mp3");
    const auto data = silentMp3 (40);
    ASSERT_TRUE (mp3.replaceWithData (data.getData(), data.getSize()));
    ASSERT_TRUE (slicer.loadFile (mp3));
    EXPECT_EQ (slicer.getSampleRate(), 44100.0);
    EXPECT_EQ (slicer.getSampleBuffer().getNumChannels(), 1);
    // 40 frames of 1152 samples would be 46080 samples. The check asks only for 30 frames' worth,
    // 34560, rather than an exact count.
    EXPECT_GE (slicer.getSampleBuffer().getNumSamples(), 30 * 1152);
    EXPECT_EQ (slicer.getSampleBuffer().getMagnitude (0, slicer.getSampleBuffer().getNumSamples()), 0.0f);
}

TEST (AudioSlicer, ClearKeepsRateTempoAndSync)
{
    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (1, 4800, 0.3f), 48000.0));
    slicer.autoSlice (4);
    slicer.setOriginalBpm (97.0);
    slicer.setBpmSync (true);
    // The shared pointer keeps the old buffer alive after the slicer clears it.
    const auto held = slicer.getSharedSampleBuffer();
    int changes = 0;
    slicer.onSlicesChanged = [&] { ++changes; };
    slicer.clearSample();
    // Clearing fires exactly one change notification.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (slicer.getSampleBuffer().getNumSamples(), 0);
    EXPECT_EQ (slicer.getSampleBuffer().getNumChannels(), 0);
    EXPECT_EQ (slicer.getFile(), juce::File());
    EXPECT_TRUE (slicer.getMarkers().empty());
    // Only the sample, file and markers are reset; rate, tempo and sync stay.
    EXPECT_EQ (slicer.getSampleRate(), 48000.0);
    EXPECT_EQ (slicer.getOriginalBpm(), 97.0);
    EXPECT_TRUE (slicer.getBpmSync());
    // Whoever held the old sample still reads it intact.
    EXPECT_EQ (held->getNumSamples(), 4800);
    EXPECT_EQ (held->getSample (0, 4799), 0.3f);
}

TEST (AudioSlicer, PublishesTheFirstSixteenPlayableSlices)
{
    TempFolder folder;
    AudioSlicer slicer;
    ASSERT_TRUE (loadBuffer (slicer, folder, constant (1, 20000, 0.3f), 48000.0));
    // 20000 frames in 20 parts gives 1000-frame slices starting at multiples of 1000.
    slicer.autoSlice (20);
    auto p = slicer.getSlices()[3].params;
    p.startTrim = 0.5f;
    p.endTrim = 0.25f; // empty range: not playable
    slicer.setSliceParams (3, p);
    p.startTrim = 0.1f;
    p.endTrim = 0.9f;
    p.tune = 2.0f;
    // Slice 4 is trimmed to 10% through 90% of its 1000 frames, so playback runs from 4000 + 100
    // to 4000 + 900.
    slicer.setSliceParams (4, p);

    SlicePlayer player;
    slicer.publishToEngine (player);
    const auto table = player.tableSnapshot();
    EXPECT_EQ (table->source, slicer.getSharedSampleBuffer());
    EXPECT_EQ (table->sampleRate, 48000.0);
    // Slot index equals slice index even though slice 3 is skipped, as slots 4 and 15 show. Slices
    // 16 to 19 are not published.
    EXPECT_EQ (table->activeMask(), 0xFFFFu & ~(1u << 3));
    EXPECT_EQ (table->slots[4].playStart, 4000 + 100);
    EXPECT_EQ (table->slots[4].playEnd, 4000 + 900);
    EXPECT_EQ (table->slots[4].params.tune, 2.0f);
    // Untrimmed slices play from their start, so slice 15 plays from 15000.
    EXPECT_EQ (table->slots[15].playStart, 15000);
}

TEST (AudioSlicer, AMarkerDragChangesOnlyItsTwoSlicesAndEndsAsAMove)
{
    TempFolder folder;
    AudioSlicer slicer, moved;
    auto loud = constant (1, 48000, 0.1f);
    // Channel 0 is boosted fivefold from frame 30000 to the end, so those frames read 0.5 instead
    // of 0.1.
    loud.applyGain (0, 30000, 18000, 5.0f); // the last part is louder: levels show which range a slice holds
    ASSERT_TRUE (loadBuffer (slicer, folder, loud, 48000.0));
    // Loads the same file into a second slicer, which will receive the single move for comparison.
    ASSERT_TRUE (moved.loadFile (folder.file ("loop.wav")));
    slicer.autoSlice (4); // 0, 12000, 24000, 36000
    moved.autoSlice (4);
    auto params = slicer.getSlices()[0].params;
    params.volume = 0.5f;
    slicer.setSliceParams (0, params);
    int changes = 0;
    slicer.onSlicesChanged = [&] { ++changes; };

    // Dragged past its right neighbour: it stops one frame before it; the order and the indexes
    // stay, only slices 1 and 2 are derived again (slice 0 keeps its settings).
    slicer.dragMarker (2, 40000);
    // 40000 is held to 36000 - 1 = 35999, one frame before the right neighbour.
    EXPECT_EQ (slicer.getMarkers(), (std::vector<int32_t> { 0, 12000, 35999, 36000 }));
    EXPECT_EQ (changes, 1);
    ASSERT_EQ (slicer.getSlices().size(), 4u);
    EXPECT_EQ (slicer.getSlices()[0].params.volume, 0.5f);
    EXPECT_EQ (slicer.getSlices()[1].end, 35999);
    EXPECT_EQ (slicer.getSlices()[2].start, 35999);
    EXPECT_EQ (slicer.getSlices()[2].end, 36000);
    // Slice 2 now spans only frame 35999, which lies in the boosted part, so its RMS is 0.5.
    EXPECT_NEAR (slicer.getSlices()[2].rms, 0.5f, 1e-3f);
    slicer.dragMarker (2, 0); // and past its left one
    // Dragging to 0 stops one frame after the left neighbour, at 12000 + 1.
    EXPECT_EQ (slicer.getMarkers()[2], 12001);
    slicer.dragMarker (2, 30000);
    slicer.dragMarker (7, 100); // no such marker: nothing
    // There is one notification per accepted drag: three are accepted, and the one at index 7 adds
    // none.
    EXPECT_EQ (changes, 3);

    // The drag's end rebuilds every slice: the same as one move there.
    slicer.rebuildSlices();
    moved.moveMarker (2, 30000);
    EXPECT_EQ (slicer.getMarkers(), moved.getMarkers());
    ASSERT_EQ (slicer.getSlices().size(), moved.getSlices().size());
    for (size_t i = 0; i < moved.getSlices().size(); ++i)
    {
        EXPECT_EQ (slicer.getSlices()[i].start, moved.getSlices()[i].start) << i;
        EXPECT_EQ (slicer.getSlices()[i].end, moved.getSlices()[i].end) << i;
        EXPECT_EQ (slicer.getSlices()[i].rms, moved.getSlices()[i].rms) << i;
        EXPECT_EQ (slicer.getSlices()[i].tag, moved.getSlices()[i].tag) << i;
        EXPECT_EQ (slicer.getSlices()[i].params.volume, 1.0f) << i;
    }
}
