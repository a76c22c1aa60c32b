// Readers of outside files never block on a FIFO or device, never allocate what a header merely
// claims, and refuse oversized or deeply nested JSON, each with a clear error.

#include "engine/drums/DrumKit.h"
#include "engine/drums/DrumPad.h"
#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/shared/UpdateAnswerText.h"
#include "engine/slicer/AudioSlicer.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace qora;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
/** An input the audio-reader fuzzer once stopped on (replayed by its own test as well). */
juce::File audioRegression (const char* name)
{
    // Resolves against the source folder given at build time, so the checked-in input is found
    // whatever the working directory is.
    return juce::File (MORVA_SOURCE_DIR).getChildFile ("fuzz/regressions/audio_readers").getChildFile (name);
}

// JUCE's writeInt and writeShort write little-endian, the byte order RIFF uses; the casts keep the
// bit pattern, so a value such as 0xFFFFFFFF goes out as four 0xFF bytes.
void put32le (juce::MemoryOutputStream& out, uint32_t v) { out.writeInt ((int) v); }
void put16le (juce::MemoryOutputStream& out, uint16_t v) { out.writeShort ((short) v); }

/** A 44-byte RIFF WAV whose header announces `dataBytes` of sample data that is not there. */
juce::MemoryBlock wavBomb (uint16_t channels, uint16_t bits, uint32_t dataBytes)
{
    // The 44 bytes are the 12-byte RIFF header, the 24-byte fmt chunk and the 8-byte data chunk
    // header, with nothing after it.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    put32le (out, 0xFFFFFFFFu); // the RIFF chunk "runs" to 4 GB as well
    out.write ("WAVEfmt ", 8);
    // The fmt body is 16 bytes: format tag 1 (PCM), channel count, sample rate, byte rate, block
    // align and bits per sample.
    put32le (out, 16);
    put16le (out, 1);
    put16le (out, channels);
    put32le (out, 44100);
    // Byte rate is rate × channels × bytes per sample; for 8 channels of 8 bits that is 44100 × 8
    // × 1 = 352800.
    put32le (out, 44100u * channels * bits / 8);
    put16le (out, (uint16_t) (channels * bits / 8));
    put16le (out, bits);
    out.write ("data", 4);
    // The data size is announced, but the stream ends here, so none of those bytes exist.
    put32le (out, dataBytes);
    return out.getMemoryBlock();
}

/** A 54-byte AIFF whose COMM and SSND chunks announce `frames` frames of 16 bits that are not
    there; `extra` (whole chunks) goes between the two. */
juce::MemoryBlock aiffBomb (uint16_t channels, uint32_t frames, const juce::MemoryBlock& extra = {}, int16_t bits = 16)
{
    // AIFF is big-endian throughout, unlike the WAV helper above.
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // With no extra chunks, 46 counts everything after this field: "AIFF" 4, COMM header 8, COMM
    // body 18, SSND header 8, offset and block size 8; with the 8-byte FORM header that makes 54.
    out.writeIntBigEndian (46);
    out.write ("AIFFCOMM", 8);
    // COMM body: channels 2 bytes, frame count 4, bits 2, rate 10 = 18.
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    // Bits is signed here so tests can write negative or zero depths as well as odd ones.
    out.writeShortBigEndian (bits);
    const uint8_t rate44100[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    out.write (rate44100, 10);
    // Whole chunks placed here sit between COMM and SSND, where a reader meets them before the
    // sound data.
    out.write (extra.getData(), extra.getSize());
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) 0xFFFFFFF8u); // the sound data "runs" for 4 GB
    // SSND offset and block size, both zero; the stream ends right after, so no sample bytes
    // follow.
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    return out.getMemoryBlock();
}

/** A 42-byte FLAC: the marker and one STREAMINFO block claiming `totalSamples` frames, no audio. */
juce::MemoryBlock flacBomb (uint8_t channels, uint64_t totalSamples)
{
    // 4-byte marker, 4-byte metadata header, 34-byte STREAMINFO = 42; zero-initialised, so the
    // frame sizes and MD5 stay zero.
    uint8_t b[42] {};
    std::memcpy (b, "fLaC", 4);
    b[4] = 0x80; // last metadata block, STREAMINFO
    // Bytes 5–7 hold the 24-bit block length, here 34, the size of STREAMINFO.
    b[7] = 34;
    uint8_t* s = b + 8;
    s[0] = 0x10; s[1] = 0x00; // min block size 4096
    s[2] = 0x10; s[3] = 0x00; // max block size 4096
    // sample rate 44100 (20 bits), channels − 1 (3 bits), bits − 1 = 15 (5 bits), total samples (36 bits)
    const uint64_t rate = 44100;
    // 20 + 3 + 5 + 36 = 64 bits: the rate sits in the top 20 bits, then channels − 1, then bits −
    // 1, then the sample count, masked to 36 bits so 0xFFFFFFFFF is the largest count it can
    // carry.
    uint64_t packed = (rate << 44) | ((uint64_t) (channels - 1) << 41) | ((uint64_t) 15 << 36) | (totalSamples & 0xFFFFFFFFFull);
    // Most significant byte first, into STREAMINFO bytes 10–17 after the block and frame sizes.
    for (int i = 0; i < 8; ++i)
        s[10 + i] = (uint8_t) (packed >> (56 - 8 * i));
    return juce::MemoryBlock (b, sizeof (b));
}

// Returns false when the file cannot be written, which callers turn into a failed assertion.
bool write (const juce::File& f, const juce::MemoryBlock& data) { return f.replaceWithData (data.getData(), data.getSize()); }
} // namespace

TEST (SafeFileReader, FifosDevicesAndFoldersAreRefusedWithoutBlocking)
{
    TempFolder temp;
    const auto fifo = temp.file ("pipe.wav");
    // A named pipe with no writer blocks a plain open for reading, so any reader that opened it
    // would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToFifo = temp.file ("link.wav");
    const auto linkToDevice = temp.file ("zero.wav");
    // The links check that the test looks through a symlink to what it points at, not at the link
    // itself, which is an ordinary entry.
    ASSERT_EQ (::symlink (fifo.getFullPathName().toRawUTF8(), linkToFifo.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", linkToDevice.getFullPathName().toRawUTF8()), 0);
    // The kit file is a FIFO under the name DrumKit expects, so DrumKit::load reaches it through
    // its normal path.
    const auto kitFifo = temp.path().getChildFile ("kit").getChildFile ("kit.json");
    ASSERT_TRUE (kitFifo.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (kitFifo.getFullPathName().toRawUTF8(), 0600), 0);

    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    LogCapture log;
    // The temp folder itself stands in for a directory given where a file is expected.
    for (const auto& f : { fifo, linkToFifo, linkToDevice, temp.path(), kitFifo })
    {
        SCOPED_TRACE (f.getFullPathName());
        std::string why;
        EXPECT_FALSE (safeRead::isRegularFile (f));
        // The 1 MB limit never matters here; the refusal must come before any reading.
        EXPECT_FALSE (safeRead::readText (f, 1 << 20, why).has_value());
        EXPECT_NE (why.find ("not a regular file"), std::string::npos) << why;
        EXPECT_EQ (safeRead::openAudio (formats, f, why), nullptr);

        // A fresh pad and slicer for each path, so one refusal cannot leave state that masks the
        // next.
        DrumPad pad;
        EXPECT_FALSE (pad.loadSample (f, formats));
        AudioSlicer slicer;
        EXPECT_FALSE (slicer.loadFile (f));
    }
    DrumKit kit;
    EXPECT_FALSE (kit.load (kitFifo));
    // The logged error names the reader, the full path and the reason.
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumKit: cannot read '" + kitFifo.getFullPathName().toStdString()
                                                       + "': not a regular file"));
    EXPECT_TRUE (log.contains (spdlog::level::err, "not a regular file"));
}

// Each file is tiny but its header claims far more audio than exists; a reader that allocated the
// claimed size first would need gigabytes.
TEST (SafeFileReader, DeclaredLengthBombsAreRefusedBeforeAnyAllocation)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // Samples are frames × channels, so the last case lands exactly one frame past
    // maxDecodedSamples, the boundary case.
    const Case cases[] = {
        { "bomb.wav", wavBomb (8, 8, 0xFFFFFFF0u) },                // 4 G samples
        { "bomb.aiff", aiffBomb (8, 0x7FFFFFFFu) },                 // 2 G samples
        { "bomb.flac", flacBomb (8, 0xFFFFFFFFFull) },              // 550 G samples in 42 bytes
        { "over.flac", flacBomb (2, (uint64_t) safeRead::maxDecodedSamples / 2 + 1) }, // one frame over
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = temp.file (c.name);
        ASSERT_TRUE (write (f, c.data));
        // Under 100 bytes on disk, so the refusal can only come from what the header declares.
        ASSERT_LT (f.getSize(), 100);

        std::string why;
        EXPECT_EQ (safeRead::openAudio (formats, f, why), nullptr);
        EXPECT_NE (why.find ("exceeds the limit of 134217728 samples"), std::string::npos) << why;

        // The capture is made inside the loop, so each case's log checks see only that case's
        // messages.
        LogCapture log;
        DrumPad pad;
        EXPECT_FALSE (pad.loadSample (f, formats));
        EXPECT_TRUE (log.contains (spdlog::level::err, "exceeds the limit"));
        AudioSlicer slicer;
        EXPECT_FALSE (slicer.loadFile (f));
        // The slicer logs under its own prefix with the file name and the words "declared size".
        EXPECT_TRUE (log.contains (spdlog::level::err, std::string ("AudioSlicer: ") + c.name + ": declared size"));
    }
}

TEST (SafeFileReader, AiffMarkerAndCommentCountsMustFitTheirChunk)
{
    // Found by fuzzing: a 467-byte AIFF whose COMT chunk counts 65535 comments kept the reader
    // busy for seconds. Such files are refused before the reader sees them; plain ones still read.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    // A replayed input checked in next to the fuzzer's other regressions.
    const auto regression = audioRegression ("aiff-comment-count-65535");
    ASSERT_TRUE (regression.existsAsFile());
    std::string why;
    EXPECT_EQ (safeRead::openAudio (formats, regression, why), nullptr);
    EXPECT_EQ (why, "malformed AIFF marker or comment chunk");

    for (const char* id : { "COMT", "MARK" })
    {
        SCOPED_TRACE (id);
        // COMT or MARK with a 10-byte body: a 2-byte count of 65535 and 8 zero bytes, far too few
        // for that many entries.
        juce::MemoryOutputStream chunk;
        chunk.write (id, 4);
        chunk.writeIntBigEndian (10);
        chunk.writeShortBigEndian ((short) 0xFFFF); // 65535 entries in 8 bytes
        chunk.writeInt64 (0);
        // One channel, 16 frames; the malformed chunk is the only thing wrong with the file.
        const auto aiff = aiffBomb (1, 16, chunk.getMemoryBlock());
        EXPECT_EQ (safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (aiff, false), why), nullptr);
        EXPECT_EQ (why, "malformed AIFF marker or comment chunk");
    }
    TempFolder temp;
    const auto plain = temp.file ("plain.aiff");
    {
        juce::AiffAudioFormat format;
        // Written by JUCE's own AIFF writer, so the file is laid out as real files are and must
        // still open.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (plain), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto tone = test::makeSine (1, 100, 44100.0, 440.0);
        writer->writeFromAudioSampleBuffer (tone, 0, 100);
    }
    auto reader = safeRead::openAudio (formats, plain, why);
    ASSERT_NE (reader, nullptr) << why;
    // The 100 frames written come back as the length.
    EXPECT_EQ (reader->lengthInSamples, 100);
}

TEST (SafeFileReader, AnAiffInstrumentChunkMustLieInsideTheFile)
{
    // Found by fuzzing: a 108-byte AIFF whose INST chunk claimed 4 GB made JUCE's reader
    // allocate 4 GB before reading it.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::string why;
    // The checked-in input must be refused with the reason for a chunk that runs past the file's
    // end.
    EXPECT_EQ (safeRead::openAudio (formats, audioRegression ("aiff-inst-chunk-claims-4gb"), why), nullptr);
    EXPECT_EQ (why, "malformed AIFF chunk (runs past the end of the file)");
    for (const bool honest : { false, true })
    {
        SCOPED_TRACE (honest);
        juce::MemoryOutputStream chunk;
        chunk.write ("INST", 4);
        // The honest chunk declares the 20 bytes that follow; the other declares about 4 GB with
        // the same 20 bytes present.
        chunk.writeIntBigEndian (honest ? 20 : (int) 0xFFFFFFF0u);
        for (int i = 0; i < 20; ++i)
            chunk.writeByte (0);
        // Zero frames, so the INST chunk is the only thing that decides whether the file opens.
        const auto aiff = aiffBomb (1, 0, chunk.getMemoryBlock());
        auto reader = safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (aiff, false), why);
        if (honest)
            EXPECT_NE (reader, nullptr) << why;
        else
            EXPECT_EQ (why, "malformed AIFF chunk (runs past the end of the file)");
        // A reader comes back exactly when the chunk is honest.
        EXPECT_EQ (reader != nullptr, honest);
    }
}

TEST (SafeFileReader, WavFilesDeclaringMoreThan64ChannelsAreRefusedBeforeTheReaderSeesThem)
{
    // Found by fuzzing: a WAV declaring 13053 channels made JUCE's reader build a speaker
    // layout out of values past the end of its speaker list.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::string why;
    const auto regression = audioRegression ("wav-thousands-of-channels");
    EXPECT_EQ (safeRead::openAudio (formats, regression, why), nullptr);
    EXPECT_EQ (why, "declares more than 64 channels");
    // 65 is the first count over the limit; 13053 matches the checked-in input.
    for (const uint16_t channels : { 65, 300, 13053 })
    {
        SCOPED_TRACE (channels);
        const auto wav = wavBomb (channels, 16, 4000);
        EXPECT_EQ (safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (wav, false), why), nullptr);
        EXPECT_EQ (why, "declares more than 64 channels");
    }
    for (const uint16_t channels : { 1, 2, 64 })
    {
        SCOPED_TRACE (channels);
        // 512 data bytes is 4 frames at 64 channels of 16 bits, a small length for every count
        // here, so only the channel count is being tested.
        const auto wav = wavBomb (channels, 16, 4 * 64 * 2);
        auto reader = safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (wav, false), why);
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ (reader->numChannels, channels);
    }
}

TEST (SafeFileReader, WavMetadataChunksMustLieInsideTheFile)
{
    // Found by fuzzing: a 200-byte WAV whose "smpl" chunk claimed 4 GB made JUCE's reader
    // allocate 4 GB before reading it. Chunks the reader allocates in full must fit the file.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::string why;
    EXPECT_EQ (safeRead::openAudio (formats, audioRegression ("wav-smpl-chunk-claims-4gb"), why), nullptr);
    EXPECT_EQ (why, "malformed WAV chunk (runs past the end of the file)");

    // Mono 16-bit at 44100 (byte rate 88200, block align 2), then a chunk with the given id
    // declaring `declared` bytes but carrying `present` zero bytes, then 200 data bytes.
    const auto withChunk = [] (const char* id, uint32_t declared, int present) {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        put32le (out, 0xFFFFFFFFu);
        out.write ("WAVEfmt ", 8);
        put32le (out, 16);
        put16le (out, 1);
        put16le (out, 1);
        put32le (out, 44100);
        put32le (out, 88200);
        put16le (out, 2);
        put16le (out, 16);
        out.write (id, 4);
        put32le (out, declared);
        for (int i = 0; i < present; ++i)
            out.writeByte (0);
        out.write ("data", 4);
        // 200 bytes at 2 bytes a frame is 100 frames, the length expected for honest files.
        put32le (out, 200);
        for (int i = 0; i < 200; ++i)
            out.writeByte (0);
        return out.getMemoryBlock();
    };
    // The ids are the metadata chunks this test treats as ones the reader allocates in full.
    for (const char* id : { "smpl", "inst", "cue ", "bext" })
    {
        SCOPED_TRACE (id);
        // Declares about 4 GB but carries 60 bytes, after which the data chunk follows.
        const auto claiming = withChunk (id, 0xFFFFFFF0u, 60);
        EXPECT_EQ (safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (claiming, false), why), nullptr);
        EXPECT_EQ (why, "malformed WAV chunk (runs past the end of the file)");
        // Same layout with the size telling the truth; it must open and keep its 100 frames.
        const auto honest = withChunk (id, 60, 60);
        auto reader = safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (honest, false), why);
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ (reader->lengthInSamples, 100);
    }
}

TEST (SafeFileReader, PcmFilesWithAnImplausibleBitDepthAreRefused)
{
    // Found by fuzzing: an AIFF declaring -9200 bits per sample sent JUCE's reader into an
    // endless loop. Only the depths the PCM readers handle are let through.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::string why;
    const auto regression = audioRegression ("aiff-negative-bit-depth-endless-loop");
    // The checked-in input is refused; its reason is not checked here.
    EXPECT_EQ (safeRead::openAudio (formats, regression, why), nullptr);
    for (const int bits : { -9200, 0, 4, 12, 40, 64 })
    {
        SCOPED_TRACE (bits);
        const auto aiff = aiffBomb (2, 100, {}, (int16_t) bits);
        EXPECT_EQ (safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (aiff, false), why), nullptr);
        // The depth is printed as the unsigned value of the 16-bit field, so −9200 shows as
        // 4294967296 − 9200 = 4294958096.
        EXPECT_EQ (why, "implausible sample format (" + std::to_string ((unsigned int) (int16_t) bits) + " bits)");
    }
    // The ordinary PCM depths open and decode, even though the SSND chunk holds no bytes.
    for (const int bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto aiff = aiffBomb (2, 100, {}, (int16_t) bits);
        auto reader = safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (aiff, false), why);
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_NE (safeRead::decodeAll (*reader), nullptr);
    }
}

TEST (SafeFileReader, DecodingNeverGoesPastTheLimitOrTheDeclaredLength)
{
    TempFolder temp;
    const auto f = temp.file ("small.wav");
    // 1000 stereo frames, so 2000 samples in all, which the limits below count against.
    ASSERT_TRUE (test::writeWav (f, test::makeSine (2, 1000, 44100.0, 440.0), 44100.0, 16));
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);

    std::string why;
    auto reader = safeRead::openAudio (formats, f, why);
    ASSERT_NE (reader, nullptr) << why;
    const auto all = safeRead::decodeAll (*reader);
    ASSERT_NE (all, nullptr);
    EXPECT_EQ (all->getNumSamples(), 1000);
    EXPECT_EQ (all->getNumChannels(), 2);

    // 2000 samples declared: a limit of 1999 refuses the file at opening and at decoding.
    EXPECT_EQ (safeRead::openAudio (formats, f, why, 1999), nullptr);
    // The limit is inclusive: 1999 refuses the 2000 samples, 2000 lets them through.
    EXPECT_EQ (safeRead::decodeAll (*reader, nullptr, 1999), nullptr);
    EXPECT_NE (safeRead::decodeAll (*reader, nullptr, 2000), nullptr);

    // A raised cancel flag stops the decode.
    const std::atomic<bool> cancelled { true };
    EXPECT_EQ (safeRead::decodeAll (*reader, &cancelled), nullptr);
}

namespace
{
/** A reader that takes up new stream information after its first block, as a malformed FLAC
    file made JUCE's reader do. */
struct ShapeShiftingReader final : juce::AudioFormatReader
{
    enum class Change { none, channels, length, rate };
    // No input stream at all; every sample comes from readSamples below.
    explicit ShapeShiftingReader (Change c) : juce::AudioFormatReader (nullptr, "test"), change (c)
    {
        sampleRate = 44100.0;
        numChannels = 2;
        lengthInSamples = 200000; // several decoding blocks
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }
    // Fills the requested range of each non-null channel with 0.25 as floats, then changes one
    // stream field, so from the second block on the decoder sees different stream information.
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int num) override
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill (reinterpret_cast<float*> (dest[c]) + offset, reinterpret_cast<float*> (dest[c]) + offset + num, 0.25f);
        // The change is made after the first block is filled, so the first block alone still looks
        // valid.
        if (change == Change::channels)
            numChannels = 1;
        else if (change == Change::length)
            lengthInSamples = 100;
        else if (change == Change::rate)
            sampleRate = 8000.0;
        // Reports success every time, so only the changed fields can make the decode fail.
        return true;
    }
    Change change;
};
} // namespace

TEST (SafeFileReader, AReaderThatChangesItsStreamInformationWhileDecodingIsRefused)
{
    using Change = ShapeShiftingReader::Change;
    ShapeShiftingReader steady (Change::none);
    // The unchanging reader decodes in full, so the refusals below come from the changes alone.
    const auto decoded = safeRead::decodeAll (steady);
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getNumSamples(), 200000);
    // Each change alone, to channels, length or rate, must make decodeAll return null.
    for (const auto change : { Change::channels, Change::length, Change::rate })
    {
        ShapeShiftingReader shifting (change);
        EXPECT_EQ (safeRead::decodeAll (shifting), nullptr) << (int) change;
    }
}

TEST (SafeFileReader, OversizedAndDeeplyNestedKitJsonIsRefused)
{
    TempFolder temp;
    struct Case
    {
        const char* folder;
        std::string text;
        const char* logged;
    };
    // The big case adds the wrapper's bytes to maxKitJsonBytes 'a's, so it is just over the limit;
    // the deep case nests 100000 levels, far past 64.
    const Case cases[] = {
        { "big", "{\"name\":\"x\",\"pad\":\"" + std::string ((size_t) safeRead::maxKitJsonBytes, 'a') + "\"}",
          "too large" },
        { "deep", std::string (100000, '[') + std::string (100000, ']'), "nested deeper than 64 levels" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        const auto kitJson = temp.path().getChildFile (c.folder).getChildFile ("kit.json");
        ASSERT_TRUE (kitJson.getParentDirectory().createDirectory());
        ASSERT_TRUE (kitJson.replaceWithData (c.text.data(), c.text.size()));
        LogCapture log;
        DrumKit kit;
        // Both files are read through DrumKit::load, which must log why it refused.
        EXPECT_FALSE (kit.load (kitJson));
        EXPECT_TRUE (log.contains (spdlog::level::err, c.logged));
    }

    // Just inside the limit still reads.
    std::string why;
    const auto ok = temp.file ("ok.json");
    ASSERT_TRUE (ok.replaceWithText ("{}"));
    // The limit is inclusive: a 2-byte file passes a 2-byte limit and fails a 1-byte one.
    EXPECT_EQ (safeRead::readText (ok, 2, why).value_or ("?"), "{}");
    EXPECT_FALSE (safeRead::readText (ok, 1, why).has_value());
}

TEST (SafeFileReader, JsonDepthCountsOnlyRealBrackets)
{
    struct Case
    {
        const char* text;
        int limit;
        bool within;
    };
    // Brackets inside strings do not count, and an escaped quote does not end a string; an escaped
    // backslash does let the next quote close it, so the "[[]]]" after it reaches depth 3 and
    // fails a limit of 2; closers that come first do not lift the count past 2, and empty text is
    // within a limit of 0.
    for (const auto& c : { Case { "[[]]", 2, true }, Case { "[[[]]]", 2, false }, Case { "{\"a\":{\"b\":[1]}}", 3, true },
                           Case { "{\"a\":{\"b\":[1]}}", 2, false }, Case { "[\"[[[[\"]", 1, true },
                           Case { "[\"\\\"[[[[\"]", 1, true }, Case { "[\"\\\\\"[[]]]", 2, false },
                           Case { "]]]][[", 2, true }, Case { "", 0, true } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (safeRead::jsonDepthWithin (std::string (c.text), c.limit), c.within);
    }
}

TEST (SafeFileReader, JsonValuesAreCountedExactlyOutsideStrings)
{
    // The document counts, then every element of every array and object (keys do not).
    struct Case
    {
        const char* text;
        int64_t values;
    };
    // For example, {"a":[1,2],"b":"x,y,[z]"} counts the document, the array, 1, 2 and the string:
    // 5. The commas and brackets in the string do not count.
    for (const auto& c : { Case { "[{},{},{}]", 4 }, Case { "{\"a\":[1,2],\"b\":\"x,y,[z]\"}", 5 }, Case { " [ ] ", 1 },
                           Case { "[[],[[]]]", 4 }, Case { "[ 1 ,\n 2 ]", 3 }, Case { "7", 1 } })
    {
        SCOPED_TRACE (c.text);
        // An empty string means no problem; one value under the count gives the "holds more than"
        // message with that number.
        EXPECT_EQ (safeRead::jsonShapeProblem (c.text, std::strlen (c.text), 64, c.values), "");
        EXPECT_EQ (safeRead::jsonShapeProblem (c.text, std::strlen (c.text), 64, c.values - 1),
                   "holds more than " + std::to_string (c.values - 1) + " values");
    }
}

TEST (UpdateAnswerText, ReadsOnlySmallShallowObjects)
{
    // Extra keys such as "other" are skipped.
    const auto ok = updateAnswer::parse (R"({"version":"v1.0.6","win":"https://x/y.exe","other":[1]})");
    ASSERT_TRUE (ok.has_value());
    EXPECT_EQ (ok->version, "v1.0.6");
    EXPECT_EQ (ok->win, "https://x/y.exe");
    // Fields of the wrong type still parse, but they come back empty.
    const auto wrongTypes = updateAnswer::parse (R"({"version":106,"win":null})");
    ASSERT_TRUE (wrongTypes.has_value());
    EXPECT_EQ (wrongTypes->version, "");
    EXPECT_EQ (wrongTypes->win, "");

    // Empty text, a non-object, a bare string, a cut-off object, a million brackets, 65 levels and
    // text over maxUpdateAnswerBytes are all refused.
    const std::string unusable[] = {
        "",
        "[1,2]",
        "\"v1.0.6\"",
        "{\"version\":",
        std::string (1000000, '['),                                                       // a million brackets
        std::string (65, '[') + std::string (65, ']'),                                    // one level too deep
        "{\"version\":\"" + std::string ((size_t) safeRead::maxUpdateAnswerBytes, 'v') + "\"}", // too large
    };
    for (const auto& text : unusable)
        EXPECT_FALSE (updateAnswer::parse (text).has_value()) << text.substr (0, 40);
    // The object plus 63 brackets is 64 levels, exactly at the limit, so it is still read.
    EXPECT_TRUE (updateAnswer::parse ("{\"a\":" + std::string (63, '[') + std::string (63, ']') + "}").has_value());
}

TEST (SafeFileReader, AiffCategoryTagsTheReaderWouldReadPastAreRefused)
{
    // Found by fuzzing: JUCE's reader of an AIFF "cate" chunk tests three bytes for a tag wherever
    // its 50-byte steps land, and one landing in the last two bytes read past its buffer. Tags
    // laid out as real files have them still open.
    juce::AudioFormatManager formats;
    qora::registerAudioFormats (formats);
    std::string fuzzed;
    // The reason is written to its own string so the case loop below starts each check with a
    // fresh one.
    EXPECT_EQ (safeRead::openAudio (formats, audioRegression ("aiff-category-tags-past-the-end"), fuzzed), nullptr);
    EXPECT_EQ (fuzzed, "malformed AIFF category chunk");
    // The body is the 4 skipped bytes, then each tag zero-padded to its field width, then `tail`
    // zero bytes; for example, two 50-byte tags and a tail of 2 give a 106-byte body.
    const auto cate = [] (std::initializer_list<std::pair<const char*, size_t>> fields, size_t tail) {
        juce::MemoryOutputStream body;
        body.writeIntBigEndian (0); // the 4 bytes the reader skips
        for (const auto& [tag, width] : fields)
        {
            // The block is zero-filled, so a tag shorter than its width is followed by zeros;
            // "Drum\xf0" fills all 5 bytes and leaves no zero after it.
            juce::MemoryBlock field (width, true);
            field.copyFrom (tag, 0, std::strlen (tag));
            body.write (field.getData(), field.getSize());
        }
        body.writeRepeatedByte (0, tail);
        juce::MemoryOutputStream chunk;
        chunk.write ("cate", 4);
        chunk.writeIntBigEndian ((int) body.getDataSize());
        chunk.write (body.getData(), body.getDataSize());
        // An odd-sized chunk gets a pad byte so the next chunk starts on an even offset, as IFF
        // chunks do.
        if (body.getDataSize() % 2 != 0)
            chunk.writeByte (0);
        return chunk.getMemoryBlock();
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool opens;
    };
    const Case cases[] = {
        { "two 50-byte tags", cate ({ { "Drums", 50 }, { "Loops", 50 } }, 0), true },
        { "a genre's 118-byte field", cate ({ { "Jazz", 118 } }, 0), true },
        { "a step landing on the last byte", cate ({ { "Drums", 50 } }, 1), false },
        { "a step landing two bytes before the end", cate ({ { "Drums", 50 }, { "Loops", 50 } }, 2), false },
        { "a tag's text running to the end in UTF-8", cate ({ { "Drum\xf0", 5 } }, 0), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string why;
        const auto aiff = aiffBomb (1, 16, c.chunk);
        // Whether the file opens is not asserted; only the reason is checked, since a file that
        // gets past the category check could still be refused for something else.
        safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (aiff, false), why);
        if (c.opens)
        {
            // A layout like real files' must not be refused as a malformed category chunk.
            EXPECT_NE (why, "malformed AIFF category chunk");
        }
        else
        {
            EXPECT_EQ (why, "malformed AIFF category chunk");
        }
    }
}
