/*
 * Identifies an audio file's format from its leading bytes, for a stream or a memory block, and
 * finds the registered JUCE format that reads it. Both entry points wrap their source in a ReadAt
 * callback and share classify. classify tests signatures in order: the 12-byte RIFF/RF64 and FORM
 * containers, then 4-byte FLAC, Ogg and MPEG frame headers, then an ID3v2 tag whose end is checked
 * for FLAC.
 */
#include "AudioSignature.h"

#include "Mpg123AudioFormat.h"

#include <cstring>
#include <functional>

namespace qora::audioSignature
{
namespace
{
    /** Reads `count` bytes at `offset` into `out`; false when they are not all there. */
    using ReadAt = std::function<bool (int64_t offset, uint8_t* out, size_t count)>;

    bool is (const uint8_t* bytes, const char* text) { return std::memcmp (bytes, text, std::strlen (text)) == 0; }

    /** The length of the ID3v2 tag the bytes start with (header, body and footer); 0 when none. */
    int64_t id3Length (const uint8_t* h)
    {
        if (! is (h, "ID3") || h[3] == 0xFF || h[4] == 0xFF)
            return 0;
        int64_t size = 0;
        for (int i = 6; i < 10; ++i)
        {
            if ((h[i] & 0x80) != 0) // a tag's size is stored 7 bits per byte
                return 0;
            size = (size << 7) | h[i];
        }
        const bool footer = (h[5] & 0x10) != 0;
        // Example: size bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the tag spans 10 + 257 = 267
        // bytes, or 277 with the footer flag.
        return 10 + size + (footer ? 10 : 0);
    }

    /** A plausible MPEG audio frame header: sync, a defined version and layer, a bit rate and
        a sample rate that exist. */
    bool mpegFrameHeader (const uint8_t* h)
    {
        const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
        const int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
        // Example: FF FB 90 64 passes, with version 3, layer 1, bitrate index 9 and rate index 0.
        return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && version != 1 && layer != 0 && bitrate != 15 && rate != 3;
    }

    Kind classify (const ReadAt& readAt)
    {
        uint8_t h[12] {};
        const bool twelve = readAt (0, h, 12);
        if (twelve && (is (h, "RIFF") || is (h, "RF64")) && is (h + 8, "WAVE"))
            return Kind::wav;
        if (twelve && is (h, "FORM") && (is (h + 8, "AIFF") || is (h + 8, "AIFC")))
            return Kind::aiff;
        // Files shorter than 12 bytes can still match the 4-byte signatures below, so the first
        // bytes are read again on their own.
        if (! readAt (0, h, 4))
            return Kind::unknown;
        if (is (h, "fLaC"))
            return Kind::flac;
        if (is (h, "OggS"))
            return Kind::oggVorbis;
        if (mpegFrameHeader (h))
            return Kind::mpeg;
        if (readAt (0, h, 10))
            if (const auto tag = id3Length (h); tag > 0)
            {
                uint8_t after[4] {};
                // Any ID3-tagged stream not followed by a FLAC signature is taken as MPEG, without
                // checking for a frame header.
                return readAt (tag, after, 4) && is (after, "fLaC") ? Kind::flac : Kind::mpeg;
            }
        return Kind::unknown;
    }
} // namespace

Kind of (juce::InputStream& in)
{
    const auto start = in.getPosition();
    const auto kind = classify ([&in] (int64_t offset, uint8_t* out, size_t count) {
        // The position check treats a seek that lands elsewhere as bytes that are not there.
        return in.setPosition (offset) && in.getPosition() == offset && in.read (out, (int) count) == (int) count;
    });
    // The caller gets the stream back at its starting position, whatever classify read.
    in.setPosition (start);
    return kind;
}

Kind of (const void* data, size_t size)
{
    return classify ([data, size] (int64_t offset, uint8_t* out, size_t count) {
        // The sum is taken in 64 bits, so a non-negative offset plus count cannot wrap.
        if (offset < 0 || (uint64_t) offset + count > size)
            return false;
        std::memcpy (out, static_cast<const uint8_t*> (data) + offset, count);
        return true;
    });
}

const char* name (Kind kind)
{
    switch (kind)
    {
        case Kind::wav: return "WAV";
        case Kind::aiff: return "AIFF";
        case Kind::flac: return "FLAC";
        case Kind::oggVorbis: return "Ogg Vorbis";
        case Kind::mpeg: return "MPEG audio";
        case Kind::unknown: break;
    }
    return "unknown";
}

juce::AudioFormat* formatFor (juce::AudioFormatManager& formats, Kind kind)
{
    // The names JUCE's readers give themselves, and ours.
    const char* formatName = nullptr;
    switch (kind)
    {
        case Kind::wav: formatName = "WAV file"; break;
        case Kind::aiff: formatName = "AIFF file"; break;
        case Kind::flac: formatName = "FLAC file"; break;
        case Kind::oggVorbis: formatName = "Ogg-Vorbis file"; break;
        case Kind::mpeg: formatName = Mpg123AudioFormat::formatName; break;
        case Kind::unknown: return nullptr;
    }
    // Matches by the name each format reports, returning nullptr when no registered format has
    // that name.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->getFormatName() == formatName)
            return format;
    return nullptr;
}
} // namespace qora::audioSignature
