#include "SafeFileReader.h"

#include "AudioSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <cstring>
#include <string_view>

namespace qora::safeRead
{
namespace
{
    /** A seekable input stream over an open file descriptor, which it closes. */
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        DescriptorInputStream (int descriptor, int64_t size) : fd (descriptor), length (size) {}
        ~DescriptorInputStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, length, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            if (maxBytes <= 0 || position >= length)
                return 0;
            const auto wanted = (size_t) juce::jmin<juce::int64> (maxBytes, length - position);
            ssize_t got;
            do
                got = ::pread (fd, destination, wanted, (off_t) position);
            while (got < 0 && errno == EINTR);
            if (got <= 0)
            {
                position = length; // a read error or a file that shrank: nothing more to read
                return 0;
            }
            position += got;
            return (int) got;
        }

    private:
        const int fd;
        const int64_t length;
        int64_t position = 0;
    };

    /** Opens `file` without ever blocking and keeps it only when the handle is a regular file. */
    int openRegularDescriptor (const juce::File& file, int64_t& size, std::string& error)
    {
        const auto path = file.getFullPathName().toStdString();
        struct stat info {};
        if (::stat (path.c_str(), &info) != 0)
        {
            error = "not found: " + path;
            return -1;
        }
        if (! S_ISREG (info.st_mode))
        {
            error = "not a regular file: " + path;
            return -1;
        }
        // O_NONBLOCK: should the name be swapped for a FIFO after the check, opening it still
        // returns at once, and the check on the handle refuses it.
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
        {
            error = "cannot open " + path + ": " + std::strerror (errno);
            return -1;
        }
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            error = "not a regular file: " + path;
            return -1;
        }
        size = (int64_t) info.st_size;
        return fd;
    }

    enum class AiffHeader
    {
        fits,
        countsDontFit,
        chunkPastEnd,
        badCategoryTags,
        truncated
    };

    /**
        True when JUCE's reader of an AIFF "cate" chunk (category tags in fields of 50 or 118
        bytes) stays within `tags`: it tests three bytes for a tag wherever its walk lands and
        reads a tag's text as UTF-8 up to a zero byte, neither bounded by the chunk's end (found by
        fuzzing). The walk is the reader's own, step for step.
    */
    bool categoryTagsFit (const juce::MemoryBlock& tags)
    {
        const auto* d = static_cast<const unsigned char*> (tags.getData());
        const size_t n = tags.getSize();
        const auto isTag = [d] (size_t i) {
            return std::isupper (d[i]) && std::islower (d[i + 1]) && std::islower (d[i + 2]);
        };
        static constexpr const char* genres[] { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                                "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental", "Other Genre" };
        for (size_t i = 0; i < n;)
        {
            if (i + 3 > n)
                return false;
            bool genre = false;
            if (isTag (i))
            {
                const auto* text = reinterpret_cast<const char*> (d + i);
                const auto end = std::find (text, text + (n - i), '\0');
                if (end == text + (n - i) && std::any_of (text, end, [] (char c) { return (unsigned char) c >= 0x80; }))
                    return false; // its UTF-8 could run past the end
                genre = std::any_of (std::begin (genres), std::end (genres), [&] (const char* g) {
                    return std::string_view (text, (size_t) (end - text)) == g;
                });
            }
            i += genre ? 118 : 50;
            if (i < n && d[i] == 0)
            {
                if (i + 52 < n && isTag (i + 50))
                    i += 50;
                else if (i + 120 < n && isTag (i + 118))
                    i += 118;
                else if (i + 170 < n && isTag (i + 168))
                    i += 168;
            }
        }
        return true;
    }

    /**
        Checks what JUCE's AIFF reader takes from an AIFF's chunk headers without checking it
        (both found by fuzzing):
        - a MARK or COMT chunk's entry count: one that cannot fit its chunk (at least 8 bytes per
          entry) kept the reader busy for seconds;
        - the INST chunk's length: the reader allocates it in full before reading, so a
          108-byte file claiming a 4 GB INST chunk made it ask for 4 GB. It must lie inside the file.
        Leaves the stream where it was.
    */
    /**
        Walks the top-level chunks of a RIFF- or IFF-style file (an id, a 32-bit length in the
        file's byte order, the body padded to an even length) from byte 12, at most 100000 of
        them, calling visit (id, length, bodyPosition) until it returns false.
    */
    template <typename Visit>
    void walkChunks (juce::InputStream& in, int64_t total, bool bigEndian, Visit&& visit)
    {
        int64_t pos = 12;
        for (int chunks = 0; pos + 8 <= total && chunks < 100000; ++chunks)
        {
            in.setPosition (pos);
            char id[4] {};
            if (in.read (id, 4) != 4)
                break;
            const auto length = (int64_t) (uint32_t) (bigEndian ? in.readIntBigEndian() : in.readInt());
            if (! visit (id, length, pos + 8))
                break;
            pos += 8 + length + (length & 1);
        }
    }

    /** True when the stream starts with the 4-byte id `formA` or `formB` and holds `kindA` or
        `kindB` at byte 8. */
    bool startsWith (juce::InputStream& in, int64_t total, const char* formA, const char* formB, const char* kindA,
                     const char* kindB)
    {
        char header[12] {};
        return total >= 12 && in.read (header, 12) == 12
               && (std::memcmp (header, formA, 4) == 0 || std::memcmp (header, formB, 4) == 0)
               && (std::memcmp (header + 8, kindA, 4) == 0 || std::memcmp (header + 8, kindB, 4) == 0);
    }

    AiffHeader checkAiffHeader (juce::InputStream& in)
    {
        const auto start = in.getPosition();
        const auto total = in.getTotalLength();
        auto result = AiffHeader::fits;
        bool truncated = false; // noted, and the walk goes on: a later chunk may still be malformed
        if (startsWith (in, total, "FORM", "FORM", "AIFF", "AIFC"))
            walkChunks (in, total, true, [&] (const char* id, int64_t length, int64_t body) {
                if (std::memcmp (id, "MARK", 4) == 0 || std::memcmp (id, "COMT", 4) == 0)
                {
                    const auto count = (int64_t) (uint16_t) in.readShortBigEndian();
                    if (body + length > total || 2 + count * 8 > length)
                        result = AiffHeader::countsDontFit;
                }
                else if (std::memcmp (id, "INST", 4) == 0 && body + length > total)
                    result = AiffHeader::chunkPastEnd;
                else if (std::memcmp (id, "cate", 4) == 0)
                {
                    // The reader skips 4 bytes and takes length - 4 more (all the rest when the
                    // length is under 4).
                    juce::MemoryBlock tags;
                    in.setPosition (body + 4);
                    const int64_t wanted = length >= 4 ? std::min<int64_t> (length - 4, total - body - 4) : total - body - 4;
                    if (wanted > (1 << 20))
                        result = AiffHeader::badCategoryTags;
                    else if (wanted > 0)
                    {
                        in.readIntoMemoryBlock (tags, (ssize_t) wanted);
                        if (! categoryTagsFit (tags))
                            result = AiffHeader::badCategoryTags;
                    }
                }
                else if (std::memcmp (id, "SSND", 4) == 0 && body + length > total)
                    truncated = true;
                return result == AiffHeader::fits;
            });
        in.setPosition (start);
        return result == AiffHeader::fits && truncated ? AiffHeader::truncated : result;
    }

    /** Most channels any audio file may declare (also checked on every reader). */
    constexpr int64_t maxChannels = 64;

    enum class WavHeader
    {
        fits,
        tooManyChannels,
        chunkPastEnd,
        truncated
    };

    /**
        Checks what JUCE's WAV reader takes from a RIFF or RF64 WAVE's chunk headers without
        checking it (both found by fuzzing):
        - the "fmt " chunk's channel count: beyond the mask's channels the reader builds its
          speaker layout from values past the end of its speaker list (13053 channels);
        - the "bext", "smpl", "inst" and "cue " chunks' lengths: the reader allocates them in
          full before reading, so a 200-byte file claiming a 4 GB "smpl" chunk made it ask for
          4 GB. Those chunks must lie inside the file.
        Leaves the stream where it was.
    */
    WavHeader checkWavHeader (juce::InputStream& in)
    {
        const auto start = in.getPosition();
        const auto total = in.getTotalLength();
        auto result = WavHeader::fits;
        bool truncated = false; // noted, and the walk goes on: a later chunk may still be malformed
        if (startsWith (in, total, "RIFF", "RF64", "WAVE", "WAVE"))
        {
            in.setPosition (start);
            char riff[4] {};
            // its sizes live in a "ds64" chunk
            const bool rf64 = in.read (riff, 4) == 4 && std::memcmp (riff, "RF64", 4) == 0;
            bool fmtSeen = false;
            walkChunks (in, total, false, [&] (const char* id, int64_t length, int64_t body) {
                const auto is = [id] (const char* name) { return std::memcmp (id, name, 4) == 0; };
                if (is ("fmt ") && ! fmtSeen)
                {
                    fmtSeen = true;
                    in.readShort(); // format tag
                    if ((int64_t) (uint16_t) in.readShort() > maxChannels)
                        result = WavHeader::tooManyChannels;
                }
                else if ((is ("bext") || is ("smpl") || is ("inst") || is ("INST") || is ("cue ")) && body + length > total)
                    result = WavHeader::chunkPastEnd;
                else if (is ("data") && ! rf64 && body + length > total)
                    truncated = true;
                return result == WavHeader::fits;
            });
        }
        in.setPosition (start);
        return result == WavHeader::fits && truncated ? WavHeader::truncated : result;
    }

    /** JUCE's PCM readers take the bit depth from the header unchecked; a negative or odd one
        makes their block loop run backwards for ever (an AIFF with -9200 bits, found by fuzzing).
        Those readers handle 8, 16, 24 and 32 bits; no decoder here produces more than 64. */
    bool sampleFormatPlausible (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;
        const auto name = reader.getFormatName();
        if (name == "WAV file" || name == "AIFF file")
            return bits == 8 || bits == 16 || bits == 24 || bits == 32;
        return bits >= 1 && bits <= 64;
    }

    std::unique_ptr<juce::AudioFormatReader> checked (std::unique_ptr<juce::AudioFormatReader> reader,
                                                      std::string& error, int64_t maxSamples)
    {
        if (reader == nullptr)
        {
            error = "unsupported format";
            return nullptr;
        }
        if (reader->lengthInSamples < 0 || reader->numChannels == 0)
        {
            error = "declares no usable length or channel count";
            return nullptr;
        }
        if (! declaredSizeWithin (*reader, maxSamples))
        {
            error = "declared size " + std::to_string ((long long) reader->lengthInSamples) + " frames × "
                    + std::to_string (reader->numChannels) + " channels exceeds the limit of "
                    + std::to_string ((long long) maxSamples) + " samples";
            return nullptr;
        }
        if (! sampleFormatPlausible (*reader))
        {
            error = "implausible sample format (" + std::to_string (reader->bitsPerSample) + " bits)";
            return nullptr;
        }
        return reader;
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, std::string& error)
{
    int64_t size = 0;
    const int fd = openRegularDescriptor (file, size, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<DescriptorInputStream> (fd, size);
}

std::optional<std::string> readText (const juce::File& file, int64_t maxBytes, std::string& error)
{
    int64_t size = 0;
    const int fd = openRegularDescriptor (file, size, error);
    if (fd < 0)
        return std::nullopt;
    DescriptorInputStream in (fd, size);
    if (size > maxBytes)
    {
        error = "too large (" + std::to_string ((long long) size) + " bytes, the limit is "
                + std::to_string ((long long) maxBytes) + ")";
        return std::nullopt;
    }
    std::string text ((size_t) size, '\0');
    size_t done = 0;
    while (done < text.size())
    {
        const int got = in.read (text.data() + done, (int) juce::jmin<size_t> (1 << 20, text.size() - done));
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    text.resize (done); // a file that shrank while reading gives what was there
    return text;
}

std::string jsonShapeProblem (const char* text, size_t size, int maxDepth, int64_t maxValues)
{
    int depth = 0;
    int64_t values = 1; // the document itself; then one per separator and per first element
    bool inString = false, justOpened = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character never ends the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (justOpened && c != ']' && c != '}')
            ++values; // an array's or object's first element
        justOpened = false;
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return "is nested deeper than " + std::to_string (maxDepth) + " levels";
            justOpened = true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if (c == ',')
            ++values;
        if (values > maxValues)
            return "holds more than " + std::to_string ((long long) maxValues) + " values";
    }
    return {};
}

std::optional<nlohmann::json> parseJson (const char* text, size_t size, int64_t maxBytes, std::string& error, int64_t maxValues)
{
    if (text == nullptr || (int64_t) size > maxBytes)
    {
        error = "is " + std::to_string (size) + " bytes long, more than the limit of " + std::to_string ((long long) maxBytes)
                + " bytes";
        return std::nullopt;
    }
    if (error = jsonShapeProblem (text, size, maxJsonDepth, maxValues); ! error.empty())
        return std::nullopt;
    auto document = nlohmann::json::parse (text, text + size, nullptr, false);
    if (document.is_discarded())
    {
        // Parsed once more with exceptions on, only to say where the text breaks off.
        try
        {
            [[maybe_unused]] const auto thrown = nlohmann::json::parse (text, text + size);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        if (error.empty())
            error = "is not JSON";
        return std::nullopt;
    }
    return document;
}

std::optional<nlohmann::json> readJson (const juce::File& file, int64_t maxBytes, std::string& error, int64_t maxValues)
{
    const auto text = readText (file, maxBytes, error);
    if (! text.has_value())
        return std::nullopt;
    return parseJson (text->data(), text->size(), maxBytes, error, maxValues);
}

bool declaredSizeWithin (const juce::AudioFormatReader& reader, int64_t maxSamples)
{
    const auto frames = (int64_t) reader.lengthInSamples;
    const auto channels = (int64_t) reader.numChannels;
    if (frames < 0 || channels <= 0 || channels > maxChannels)
        return false;
    return frames <= maxSamples / channels;
}

std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file,
                                                     std::string& error, int64_t maxSamples, bool wholeFile)
{
    auto stream = openRegularFile (file, error);
    if (stream == nullptr)
        return nullptr;
    return openAudio (formats, std::move (stream), error, maxSamples, wholeFile);
}

std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats,
                                                     std::unique_ptr<juce::InputStream> stream,
                                                     std::string& error, int64_t maxSamples, bool wholeFile)
{
    if (stream == nullptr)
    {
        error = "no data";
        return nullptr;
    }
    bool truncated = false; // said after the declared size, the bigger fault
    switch (checkAiffHeader (*stream))
    {
        case AiffHeader::fits:
            break;
        case AiffHeader::countsDontFit:
            error = "malformed AIFF marker or comment chunk";
            return nullptr;
        case AiffHeader::chunkPastEnd:
            error = "malformed AIFF chunk (runs past the end of the file)";
            return nullptr;
        case AiffHeader::badCategoryTags:
            error = "malformed AIFF category chunk";
            return nullptr;
        case AiffHeader::truncated:
            truncated = wholeFile;
            break;
    }
    switch (checkWavHeader (*stream))
    {
        case WavHeader::fits:
            break;
        case WavHeader::tooManyChannels:
            error = "declares more than " + std::to_string (maxChannels) + " channels";
            return nullptr;
        case WavHeader::chunkPastEnd:
            error = "malformed WAV chunk (runs past the end of the file)";
            return nullptr;
        case WavHeader::truncated:
            truncated = wholeFile;
            break;
    }
    // Only the decoder of the kind the first bytes declare is tried: a file its own reader
    // refuses never falls through to another one.
    const auto kind = audioSignature::of (*stream);
    auto* format = audioSignature::formatFor (formats, kind);
    if (format == nullptr)
    {
        error = kind == audioSignature::Kind::unknown ? "not an audio format we read (by its first bytes)"
                                                      : std::string ("no reader for ") + audioSignature::name (kind);
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        error = std::string ("not a readable ") + audioSignature::name (kind) + " file";
        return nullptr;
    }
    reader = checked (std::move (reader), error, maxSamples);
    if (reader != nullptr && truncated)
    {
        error = "ends before the sample data its header announces";
        return nullptr;
    }
    return reader;
}

std::unique_ptr<juce::AudioBuffer<float>> decodeAll (juce::AudioFormatReader& reader, const std::atomic<bool>* cancel,
                                                     int64_t maxSamples, const JobProgress& progress)
{
    if (! declaredSizeWithin (reader, maxSamples) || reader.lengthInSamples > std::numeric_limits<int>::max())
        return nullptr;
    const int channels = (int) reader.numChannels;
    const int frames = (int) reader.lengthInSamples;
    const double rate = reader.sampleRate;
    auto buffer = std::make_unique<juce::AudioBuffer<float>> (channels, frames);
    constexpr int block = 1 << 16;
    for (int start = 0; start < frames; start += block)
    {
        if ((cancel != nullptr && cancel->load (std::memory_order_relaxed)) || progress.cancelled())
            return nullptr;
        const int count = juce::jmin (block, frames - start);
        if (! reader.read (buffer.get(), start, count, start, true, true))
            return nullptr;
        // A malformed stream can make a reader take up new stream information in the middle
        // (a FLAC file did, found by fuzzing): what was decoded no longer matches it.
        if ((int) reader.numChannels != channels || reader.lengthInSamples != frames || reader.sampleRate != rate)
            return nullptr;
        progress.report ((float) (start + count) / (float) frames);
    }
    return buffer;
}
} // namespace qora::safeRead
