/*
 * Checks renderSlice, exportSlices, exportedSliceFileName, renderSliceToFile and
 * renderedSlicesFolder against buffers whose every sample is known. The constant and ramp fixtures
 * let each expected value be worked out by hand, either as a gain or as a read position. sliceOf
 * builds the Slice each call takes. The render cases check output length and first frames for
 * trims, reverse and tune, that empty ranges leave the caller's buffer alone, and the shapes of
 * fades, decay and pan. The file cases write into a temporary folder and read the audio back with
 * test::readAudio to compare rates, channels and samples.
 */
#include "engine/slicer/SliceRenderer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qora;

namespace
{
/** A constant-level fixture makes every gain visible sample by sample. */
juce::AudioBuffer<float> constant (int channels, int frames, float value = 0.5f)
{
    // Every channel gets the same level, so one fixture serves mono and stereo cases and the
    // output equals the applied gain times that level.
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, frames);
    return b;
}

// Frame i of an n-frame ramp holds i / n on channel 0 and its negative on other channels, so a
// rendered value names the frame it was read from: 2500 / 10000 means frame 2500.
juce::AudioBuffer<float> ramp (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) i / (float) frames * (c == 0 ? 1.0f : -1.0f));
    return b;
}

// Only start, end, params and tag are set; the defaults give untouched SliceParams and tag 0.
Slice sliceOf (int start, int end, SliceParams params = {}, SliceTag tag = 0)
{
    Slice s;
    s.start = start;
    s.end = end;
    s.params = params;
    s.tag = tag;
    return s;
}
} // namespace

TEST (SliceRenderer, TrimsReverseAndTuneSetTheRenderedRange)
{
    // Ten thousand frames, so each expected first-left value below is its source frame divided by
    // 10000.
    const auto sample = ramp (2, 10000);
    struct Case
    {
        float startTrim, endTrim, tune;
        bool reverse;
        int expectedLength;
        float firstLeft;
    };
    // All cases render the 2000-frame range [2000, 4000). Trims 0.25 and 0.75 keep frames 2500 to
    // 3500, which is 1000 frames. Reverse starts on the last frame, 3999. Plus 12 semitones reads
    // two frames per output sample (2000 / 2 = 1000), and minus 12 reads half a frame (2000 × 2 =
    // 4000).
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, false, 2000, 2000.0f / 10000 },   // plain copy of [2000, 4000)
        { 0.25f, 0.75f, 0.0f, false, 1000, 2500.0f / 10000 }, // trims
        { 0.0f, 1.0f, 0.0f, true, 2000, 3999.0f / 10000 },    // reversed: starts at the end
        { 0.0f, 1.0f, 12.0f, false, 1000, 2000.0f / 10000 },  // an octave up: half the length
        { 0.0f, 1.0f, -12.0f, false, 4000, 2000.0f / 10000 }, // an octave down: twice
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.startTrim << " " << c.endTrim << " " << c.tune << " " << c.reverse);
        SliceParams p;
        p.startTrim = c.startTrim;
        p.endTrim = c.endTrim;
        p.tune = c.tune;
        p.reverse = c.reverse;
        juce::AudioBuffer<float> out;
        renderSlice (sample, 44100.0, sliceOf (2000, 4000, p), out);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), c.expectedLength);
        EXPECT_FLOAT_EQ (out.getSample (0, 0), c.firstLeft);
        // The right channel of the ramp is negated, so this shows each output channel comes from
        // its own source channel.
        EXPECT_FLOAT_EQ (out.getSample (1, 0), -c.firstLeft);
    }

    // -12: every other output frame lies halfway between two input frames.
    SliceParams down;
    down.tune = -12.0f;
    juce::AudioBuffer<float> out;
    renderSlice (sample, 44100.0, sliceOf (2000, 4000, down), out);
    // At half a frame per sample, output frame 1 reads position 2000.5, between 2000 / 10000 and
    // 2001 / 10000, so interpolation gives 2000.5 / 10000.
    EXPECT_NEAR (out.getSample (0, 1), 2000.5f / 10000, 1e-6f);
}

TEST (SliceRenderer, EmptyRangesLeaveTheBufferUntouched)
{
    const auto sample = constant (1, 1000);
    SliceParams crossed;
    crossed.startTrim = 0.8f;
    crossed.endTrim = 0.2f;
    // The three empty cases are: trims that cross (start 0.8 after end 0.2), a zero-length range
    // at 500, and a range lying past the end of the 1000-frame sample.
    for (const auto& s : { sliceOf (0, 1000, crossed), sliceOf (500, 500), sliceOf (2000, 3000) })
    {
        juce::AudioBuffer<float> out (3, 7);
        out.clear();
        // The three-channel shape differs from the mono sample and carries a marker, so any
        // resize, clear or write would show up in the checks below.
        out.setSample (2, 6, 42.0f);
        renderSlice (sample, 44100.0, s, out);
        EXPECT_EQ (out.getNumChannels(), 3);
        EXPECT_EQ (out.getNumSamples(), 7);
        EXPECT_EQ (out.getSample (2, 6), 42.0f);
    }
}

TEST (SliceRenderer, FadesAreLinearAndLimitedToHalfTheRender)
{
    const auto sample = constant (1, 1000, 1.0f);
    // Both fade-in values give the same 500-sample ramp, capped at half the 1000-sample render.
    // The gain is i / 500: sample 250 gives 0.5, sample 499 gives 0.998, and from sample 500 on it
    // is 1.
    for (float fadeIn : { 0.5f, 0.7f })
    {
        SCOPED_TRACE (fadeIn);
        SliceParams p;
        p.fadeIn = fadeIn;
        juce::AudioBuffer<float> out;
        renderSlice (sample, 44100.0, sliceOf (0, 1000, p), out);
        ASSERT_EQ (out.getNumSamples(), 1000);
        EXPECT_EQ (out.getSample (0, 0), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, 250), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (0, 499), 0.998f);
        EXPECT_FLOAT_EQ (out.getSample (0, 500), 1.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, 999), 1.0f);
    }
    SliceParams p;
    // A fade-out of 0.1 covers the last 100 samples with gain (999 − i) / 100: sample 949 gives 50
    // / 100, and sample 899 gives full level.
    p.fadeOut = 0.1f;
    juce::AudioBuffer<float> out;
    renderSlice (sample, 44100.0, sliceOf (0, 1000, p), out);
    EXPECT_EQ (out.getSample (0, 999), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 949), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 899), 1.0f);
}

TEST (SliceRenderer, DecayReachesMinus60dBOneDecayLengthLater)
{
    const auto sample = constant (1, 44100, 1.0f);
    SliceParams p;
    // 0.1 s at 44.1 kHz is 4410 samples. Samples 0 to 4409 stay at full level, and 4410 samples
    // later, at sample 8819, the level is 0.001 (−60 dB).
    p.decay = 0.1f;
    juce::AudioBuffer<float> out;
    renderSlice (sample, 44100.0, sliceOf (0, 44100, p), out);
    ASSERT_EQ (out.getNumSamples(), 44100);
    EXPECT_EQ (out.getSample (0, 4409), 1.0f);
    EXPECT_LT (out.getSample (0, 4410), 1.0f);
    EXPECT_NEAR (out.getSample (0, 8819), 0.001f, 1e-5f);
    EXPECT_LT (out.getSample (0, 44099), 1e-9f);
}

TEST (SliceRenderer, PanLawsForMonoAndStereo)
{
    struct Case
    {
        int channels;
        float pan, volume, left, right;
    };
    // Stereo expects √2 × volume on a hard-panned side and the volume on both sides at centre. For
    // pan 0.5 the angle is (0.5 + 1) / 2 × π/2 = 0.375π, giving √2·cos and √2·sin of that angle.
    const float r2 = std::sqrt (2.0f);
    const Case cases[] = {
        { 1, -1.0f, 0.8f, 0.8f, 0.0f },            // mono: pan ignored (one channel)
        { 1, 0.7f, 1.5f, 1.5f, 0.0f },
        { 2, -1.0f, 0.8f, r2 * 0.8f, 0.0f },       // stereo hard left
        { 2, 1.0f, 0.8f, 0.0f, r2 * 0.8f },        // hard right
        { 2, 0.0f, 0.8f, 0.8f, 0.8f },             // centre: unity on both sides
        { 2, -3.0f, 1.0f, r2, 0.0f },              // pan clamped
        { 2, 0.5f, 1.0f, r2 * std::cos (0.375f * juce::MathConstants<float>::pi),
          r2 * std::sin (0.375f * juce::MathConstants<float>::pi) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " ch, pan " << c.pan);
        // A level of 1.0 makes each checked sample equal to that side's gain.
        const auto sample = constant (c.channels, 100, 1.0f);
        SliceParams p;
        p.pan = c.pan;
        p.volume = c.volume;
        juce::AudioBuffer<float> out;
        renderSlice (sample, 44100.0, sliceOf (0, 100, p), out);
        ASSERT_EQ (out.getNumChannels(), c.channels);
        EXPECT_NEAR (out.getSample (0, 50), c.left, 1e-5f);
        // A mono render has only channel 0, where the volume alone is expected; pan has no effect.
        if (c.channels == 2)
        {
            EXPECT_NEAR (out.getSample (1, 50), c.right, 1e-5f);
        }
    }
}

TEST (SliceRenderer, ExportWritesEveryPlayableSliceAndReplacesOldFiles)
{
    test::TempFolder temp;
    const auto folder = temp.path().getChildFile ("nested/out");
    const auto sample = ramp (2, 12000);
    std::vector<Slice> slices;
    // Twelve back-to-back 1000-frame slices cover the 12000-frame ramp exactly.
    for (int i = 0; i < 12; ++i)
        slices.push_back (sliceOf (i * 1000, (i + 1) * 1000));
    // Slice 5 keeps its second half: 500 frames starting at frame 5500, which is the `first`
    // offset used below.
    slices[5].params.startTrim = 0.5f;
    slices[7].params.endTrim = 0.0f; // empty: skipped, number kept

    folder.createDirectory();
    // The stale file has the name exported for slice index 2, which is read back below as valid
    // audio. That shows the export replaced it rather than kept it.
    folder.getChildFile ("slice_03.wav").replaceWithText (std::string (100000, 'x'));

    // Eleven of the twelve slices are written; the empty one (index 7) leaves no slice_08.wav, and
    // the other names keep their 1-based numbers.
    EXPECT_EQ (exportSlices (sample, 48000.0, slices, folder), 11);
    EXPECT_FALSE (folder.getChildFile ("slice_08.wav").exists());
    for (int i : { 0, 2, 5, 11 })
    {
        SCOPED_TRACE (i);
        double rate = 0.0;
        const auto file = folder.getChildFile (exportedSliceFileName (i));
        const auto back = test::readAudio (file, &rate);
        EXPECT_EQ (rate, 48000.0);
        ASSERT_EQ (back.getNumChannels(), 2);
        const int first = i * 1000 + (i == 5 ? 500 : 0);
        ASSERT_EQ (back.getNumSamples(), i == 5 ? 500 : 1000);
        // The tolerance allows one 16-bit quantisation step between the written and the source
        // sample.
        EXPECT_NEAR (back.getSample (0, 10), sample.getSample (0, first + 10), 1.0f / 32767);
        EXPECT_NEAR (back.getSample (1, 10), sample.getSample (1, first + 10), 1.0f / 32767);
    }
    // File names are 1-based and use at least two digits, so index 64 becomes slice_65.
    EXPECT_EQ (exportedSliceFileName (64), "slice_65.wav");

    // An empty sample and an empty slice list each export nothing.
    EXPECT_EQ (exportSlices (juce::AudioBuffer<float> (2, 0), 48000.0, slices, folder), 0);
    EXPECT_EQ (exportSlices (sample, 48000.0, {}, folder), 0);
}

TEST (SliceRenderer, RenderToFileNeverOverwritesAnEarlierRender)
{
    test::TempFolder temp;
    const auto sample = test::makeSine (2, 8000, 44100.0, 200.0);
    // The tag is 2 and the index 2; the file name uses the tag's name and index + 1.
    const auto slice = sliceOf (4000, 6000, {}, 2); // tagged Snare
    const auto loop = juce::File ("/music/loop.wav");

    // The name is built from the source file's base name, the tag name and the 1-based index. A
    // second render of the same slice gets a " (2)" suffix instead of overwriting the first.
    const auto first = renderSliceToFile (sample, 44100.0, slice, 2, loop, temp.path());
    const auto second = renderSliceToFile (sample, 44100.0, slice, 2, loop, temp.path());
    EXPECT_EQ (first.getFileName(), "loop_Snare_3.wav");
    EXPECT_EQ (second.getFileName(), "loop_Snare_3 (2).wav");
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());
    double rate = 0.0;
    const auto back = test::readAudio (second, &rate);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (back.getNumChannels(), 2);
    EXPECT_EQ (back.getNumSamples(), 2000);

    // With no source file the base name is "slice", and tag 99 is named "Slice".
    const auto unnamed = renderSliceToFile (sample, 44100.0, sliceOf (0, 100, {}, 99), 0, {}, temp.path());
    EXPECT_EQ (unnamed.getFileName(), "slice_Slice_1.wav");
    // An empty range writes nothing and returns a default File.
    EXPECT_EQ (renderSliceToFile (sample, 44100.0, sliceOf (100, 100), 0, loop, temp.path()), juce::File());
    EXPECT_EQ (renderedSlicesFolder().getFileName(), "QORA_MORVA_slices");
}
