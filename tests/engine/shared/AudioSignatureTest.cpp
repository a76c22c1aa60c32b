// Each decoder sees only files of its own kind, told by their first bytes: a file its own reader
// refuses never falls through to another decoder (MPEG audio would sync on PCM bytes and play noise).

#include "engine/drums/DrumKit.h"
#include "engine/shared/AudioSignature.h"
#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/AudioSlicer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qora;
using qora::test::TempFolder;

namespace
{
juce::MemoryBlock toneMp3()
{
    juce::MemoryBlock data;
    EXPECT_TRUE (juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/shared/fixtures/tone-440-660.mp3").loadFileAsData (data));
    return data;
}

/** A short sine written by one of JUCE's writers. */
juce::MemoryBlock encoded (juce::AudioFormat& format, int bits, int quality = 0)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, bits, {}, quality));
        EXPECT_NE (writer, nullptr) << format.getFormatName();
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (qora::test::makeSine (1, 4410, 44100.0, 440.0), 0, 4410);
    }
    return block;
}

/** A RIFF WAVE header for 16-bit PCM with the given rate and channels, `payload` as its data. */
juce::MemoryBlock wavAround (uint32_t rate, uint16_t channels, const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + payload.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * channels * 2));
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) payload.getSize());
    out << payload;
    return out.getMemoryBlock();
}

/** `body` behind an ID3v2.4 tag of 20 bytes. */
juce::MemoryBlock withId3 (const juce::MemoryBlock& body)
{
    const uint8_t header[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20 };
    juce::MemoryBlock out (header, sizeof (header));
    out.append (juce::MemoryBlock (20, true).getData(), 20);
    out.append (body.getData(), body.getSize());
    return out;
}

juce::MemoryBlock concat (const char* prefix, size_t prefixBytes, const juce::MemoryBlock& body)
{
    juce::MemoryBlock out (prefix, prefixBytes);
    out.append (body.getData(), body.getSize());
    return out;
}
} // namespace

TEST (AudioSignature, EachFileOpensWithTheReaderOfItsOwnKindOnly)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto mp3 = toneMp3();
    const auto flacData = encoded (flac, 16);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        const char* format; // nullptr: refused
    };
    const std::vector<Case> cases {
        { "wav", encoded (wav, 16), "WAV file" },
        { "aiff", encoded (aiff, 16), "AIFF file" },
        { "flac", flacData, "FLAC file" },
        { "ogg", encoded (ogg, 16, 5), "Ogg-Vorbis file" },
        { "mp3", mp3, "MP3 file" },
        { "mp3 behind an ID3 tag", withId3 (mp3), "MP3 file" },
        { "flac behind an ID3 tag", withId3 (flacData), "FLAC file" },
        // The WAV reader refuses these headers; the MPEG frames in their data must stay unplayed.
        { "wav with rate 0", wavAround (0, 2, mp3), nullptr },
        { "wav with 0 channels", wavAround (44100, 0, mp3), nullptr },
        // MPEG frames behind bytes that are no tag: not MPEG audio by its first bytes.
        { "junk before mp3", concat ("FORM\0\0\0\0junk", 12, mp3), nullptr },
        { "text", juce::MemoryBlock ("not audio at all", 16), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string why;
        auto reader = safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (c.data, false), why);
        if (c.format == nullptr)
        {
            EXPECT_EQ (reader, nullptr) << reader->getFormatName();
            EXPECT_FALSE (why.empty());
            // Nor does the MPEG decoder take them when a caller hands them over directly.
            Mpg123AudioFormat mpeg;
            std::unique_ptr<juce::AudioFormatReader> direct (
                mpeg.createReaderFor (new juce::MemoryInputStream (c.data, false), true));
            EXPECT_EQ (direct, nullptr);
            continue;
        }
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ (reader->getFormatName(), c.format);
        auto decoded = safeRead::decodeAll (*reader);
        ASSERT_NE (decoded, nullptr);
        EXPECT_GT (decoded->getMagnitude (0, 0, decoded->getNumSamples()), 0.3f);
    }
    std::string why;
    safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (wavAround (0, 2, mp3), false), why);
    EXPECT_EQ (why, "not a readable WAV file");
}

TEST (AudioSignature, ABrokenWavLoadsNowhereWhateverItsName)
{
    TempFolder tmp;
    const auto broken = wavAround (0, 2, toneMp3());
    for (const char* name : { "zero-rate.wav", "zero-rate.mp3" })
    {
        SCOPED_TRACE (name);
        const auto file = tmp.file (name);
        ASSERT_TRUE (file.replaceWithData (broken.getData(), broken.getSize()));

        DrumKit kit;
        EXPECT_FALSE (kit.loadSample (0, file));
        EXPECT_FALSE (kit.getPad (0).hasSample());
        AudioSlicer slicer;
        EXPECT_FALSE (slicer.loadFile (file));
        std::string why; // what classify and every other reader opens files through
        EXPECT_EQ (safeRead::openAudio (kit.getFormatManager(), file, why), nullptr);
    }
}
