/*
 * Decodes MPEG audio through libmpg123 for JUCE's format manager, reading from any JUCE input
 * stream. createReaderFor first checks the stream's leading bytes, then makes a handle that can
 * only put out 32-bit float at the file's own rate, and gives it with the stream to Mpg123Reader.
 * Its open() routes libmpg123's reads and seeks to the stream through readFromStream and
 * seekInStream, then scans the frame headers for an exact length. readSamples seeks only when a
 * request does not continue where the last one stopped, decodes interleaved blocks into float
 * channels and fills any shortfall with silence. After any decode error, every later non-empty
 * read returns false. registerAudioFormats installs this format beside JUCE's WAV, AIFF, FLAC and
 * Ogg Vorbis readers.
 */
#include "Mpg123AudioFormat.h"

#include "AudioSignature.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace qora
{
namespace
{
// libmpg123 reads through these, so the reader works on any JUCE stream (files, memory).
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // The request is capped at 1 << 30 bytes so that the cast to int for InputStream::read cannot
    // overflow; a negative count from the stream is passed on as -1.
    const auto wanted = (int) std::min<size_t> (bytes, 1 << 30);
    const int got = stream->read (buffer, wanted);
    return got < 0 ? -1 : (mpg123_ssize_t) got;
}

// Resolves SEEK_CUR and SEEK_END against the stream and returns the position actually reached, or
// -1. A stream with an unknown (negative) total length cannot seek from its end.
off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    if (target < 0 || ! stream->setPosition (target))
        return -1;
    return (off_t) stream->getPosition();
}

void initialiseLibraryOnce()
{
    // call_once runs mpg123_init a single time, even when readers are created on several threads
    // at once.
    static std::once_flag once;
    std::call_once (once, [] { mpg123_init(); });
}

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* source, mpg123_handle* handleToUse)
        : juce::AudioFormatReader (source, Mpg123AudioFormat::formatName), handle (handleToUse)
    {
    }

    // The reader owns the handle, so it is closed and then deleted here.
    ~Mpg123Reader() override
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }

    /** Opens the stream and reads its format and exact length; false when it holds no MPEG
        audio libmpg123 accepts. */
    bool open()
    {
        if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        // createReaderFor allowed only float output, so any other encoding, or more than two
        // channels, is refused.
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32)
            return false;
        // A stream that changes rate or channels later is refused while reading (MPG123_NEW_FORMAT).
        if (mpg123_scan (handle) != MPG123_OK)
            return false;
        const auto length = mpg123_length (handle);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) length;
        position = 0;
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        if (failed)
            return false;

        // mpg123_seek returns the sample offset it reached, and that offset becomes the tracked
        // position.
        if (startSampleInFile != position)
        {
            const auto at = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            if (at < 0)
                return fail();
            position = at;
        }

        const int channels = (int) numChannels;
        int done = 0;
        while (done < numSamples)
        {
            // Each pass decodes at most 4096 frames, which bounds the scratch buffer. For example,
            // 10000 stereo samples are read as 4096, 4096 and 1808.
            const int frames = std::min (numSamples - done, blockFrames);
            interleaved.resize ((size_t) (frames * channels));
            size_t bytes = 0;
            const int result = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
            // Only whole frames count; a call may decode fewer frames than it asked for.
            const int got = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                // The destinations hold floats, because open() set usesFloatingPointData.
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                // A destination channel beyond the source's channels takes the source's last
                // channel, so a mono file fills both sides of a stereo request.
                const int source = std::min (c, channels - 1);
                for (int i = 0; i < got; ++i)
                    dest[i] = interleaved[(size_t) (i * channels + source)];
            }
            done += got;
            position += got;

            // Whatever was decoded alongside DONE, a new format or an error has already been
            // copied above.
            if (result == MPG123_DONE)
                break;
            if (result == MPG123_NEW_FORMAT)
                return fail(); // the stream switched rate or channels in the middle
            if (result != MPG123_OK)
                return fail();
            // OK with no data decoded would otherwise loop for ever.
            if (got == 0 && bytes == 0)
                break;
        }

        // Past the end (or a stream shorter than its scanned length): silence.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr && done < numSamples)
                std::memset (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done, 0,
                             sizeof (float) * (size_t) (numSamples - done));
        return true;
    }

private:
    bool fail()
    {
        failed = true;
        return false;
    }

    static constexpr int blockFrames = 4096;
    mpg123_handle* handle;
    std::vector<float> interleaved;
    juce::int64 position = 0;
    bool failed = false;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (formatName, ".mp3") {}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    // A stream of the wrong kind is deleted only when the caller gave up ownership.
    if (audioSignature::of (*source) != audioSignature::Kind::mpeg)
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }
    initialiseLibraryOnce();

    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new (nullptr, &error);
    if (handle != nullptr)
    {
        // These flags force float output and turn off resampling; with the formats cleared and
        // then re-added, float at each rate libmpg123 lists is the only output format left.
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
        mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_format_none (handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates (&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        auto reader = std::make_unique<Mpg123Reader> (source, handle);
        if (reader->open())
            return reader.release();
        // The reader owns the stream now; hand it back when the caller keeps ownership.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    }

    // Reached only when mpg123_new fails.
    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // Not registerBasicFormats(): that would also register JUCE's MP3 decoder.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    // The WAV reader is registered as the default; every other format, this one included, is not.
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}
} // namespace qora
