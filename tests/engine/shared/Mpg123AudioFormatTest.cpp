// MPEG audio decodes through the system decoder: exact length, both channels, sample-accurate
// reads from anywhere, and hostile streams end as a refusal or silence, never past the buffer.

#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qora;

namespace
{
juce::File fixture (const char* name)
{
    return juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/shared/fixtures").getChildFile (name);
}

juce::File regression (const char* name)
{
    return juce::File (MORVA_SOURCE_DIR).getChildFile ("fuzz/regressions/audio_readers").getChildFile (name);
}

std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::MemoryBlock& data)
{
    std::string why;
    return safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (data, false), why);
}

/** Upward zero crossings per second over [from, to). */
double crossingRate (const juce::AudioBuffer<float>& b, int channel, int from, int to, double rate)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if (b.getSample (channel, i - 1) < 0.0f && b.getSample (channel, i) >= 0.0f)
            ++crossings;
    return crossings * rate / (to - from);
}
} // namespace

TEST (Mpg123AudioFormat, DecodesTheToneFixtureWithExactLengthAndBothChannels)
{
    // 0.25 s at 48 kHz: 440 Hz left, 660 Hz right, -6 dBFS, encoded at 128 kbit/s.
    juce::MemoryBlock data;
    ASSERT_TRUE (fixture ("tone-440-660.mp3").loadFileAsData (data));
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = open (formats, data);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "MP3 file");
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 12000); // encoder delay and padding removed

    auto decoded = safeRead::decodeAll (*reader, nullptr);
    ASSERT_NE (decoded, nullptr);
    EXPECT_NEAR (crossingRate (*decoded, 0, 1000, 11000, 48000.0), 440.0, 6.0);
    EXPECT_NEAR (crossingRate (*decoded, 1, 1000, 11000, 48000.0), 660.0, 6.0);
    EXPECT_NEAR (decoded->getMagnitude (0, 1000, 10000), 0.5f, 0.05f);

    // Reads of odd sizes from anywhere give the same samples as one read from the start.
    for (const auto& [start, count] : { std::pair { 7001, 333 }, { 0, 1 }, { 11990, 50 }, { 2500, 4097 } })
    {
        SCOPED_TRACE (start);
        juce::AudioBuffer<float> part (2, count);
        ASSERT_TRUE (reader->read (&part, 0, count, start, true, true));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
            {
                const float expected = start + i < 12000 ? decoded->getSample (c, start + i) : 0.0f;
                ASSERT_NEAR (part.getSample (c, i), expected, 1e-6f) << "channel " << c << " frame " << start + i;
            }
    }
}

TEST (Mpg123AudioFormat, TruncatedAndHostileStreamsAreRefusedOrSilentNeverOverrun)
{
    juce::MemoryBlock tone;
    ASSERT_TRUE (fixture ("tone-440-660.mp3").loadFileAsData (tone));
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    // Cut in the middle of a frame: what is there decodes, within the length read at open.
    juce::MemoryBlock half (tone.getData(), tone.getSize() / 2);
    auto reader = open (formats, half);
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 3000);
    EXPECT_LT (reader->lengthInSamples, 12000);
    auto decoded = safeRead::decodeAll (*reader, nullptr);
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getNumSamples(), reader->lengthInSamples);
    EXPECT_GT (decoded->getMagnitude (0, 0, decoded->getNumSamples()), 0.4f);

    // Text is no audio at all; the stream passes through every format and is refused.
    const juce::String text = juce::String::repeatedString ("not audio ", 400);
    EXPECT_EQ (open (formats, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())), nullptr);

    // A fuzzer find: frames that drove JUCE's decoder past its band tables. The system decoder
    // that reads MPEG audio here refuses them at open, with a reason; nothing is decoded.
    juce::MemoryBlock crafted;
    ASSERT_TRUE (regression ("mp3-intensity-stereo-band-index").loadFileAsData (crafted));
    std::string why;
    EXPECT_EQ (safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (crafted, false), why), nullptr);
    EXPECT_FALSE (why.empty());
}

TEST (Mpg123AudioFormat, TheSharedRegistrationLeavesJuceMp3DecoderOut)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto* mp3 = formats.findFormatForFileExtension ("mp3");
    ASSERT_NE (mp3, nullptr);
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (mp3), nullptr);
    int mp3Formats = 0;
    for (auto* f : formats)
        mp3Formats += f->canHandleFile (juce::File ("/x/a.mp3")) ? 1 : 0;
    EXPECT_EQ (mp3Formats, 1);
    for (const char* ext : { "wav", "aiff", "flac", "ogg" })
        EXPECT_NE (formats.findFormatForFileExtension (ext), nullptr) << ext;
}
