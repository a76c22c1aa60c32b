/*
 * Walks the chunk list of a RIFF WAV or AIFF/AIFC file to see whether its sample data chunk claims
 * more bytes than the file holds; files it cannot open or identify count as not truncated.
 */
#include "TruncationCheck.h"
#include <cstring>

namespace qora
{
namespace
{
    bool chunkRunsPastTheEnd (juce::InputStream& in, bool bigEndian, const char* dataId, int64_t fileSize)
    {
        in.setPosition (12);
        while (in.getPosition() + 8 <= fileSize)
        {
            char id[4] {};
            if (in.read (id, 4) != 4)
                return true;
            // The size is read unsigned, so sizes of 2 GiB and above don't turn negative; WAV
            // stores it little-endian, AIFF big-endian.
            const auto size = (int64_t) (uint32_t) (bigEndian ? in.readIntBigEndian() : in.readInt());
            const auto bodyStart = in.getPosition();
            if (std::memcmp (id, dataId, 4) == 0)
                return bodyStart + size > fileSize;
            // Chunks of odd size are followed by one pad byte, so a 7-byte chunk advances 8.
            in.setPosition (bodyStart + size + (size & 1));
        }
        return true; // no sample data at all
    }
} // namespace

bool TruncationCheck::isTruncated (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    char header[12] {};
    if (in.read (header, 12) != 12)
        return false;
    const auto fileSize = in.getTotalLength();
    if (std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0)
        return chunkRunsPastTheEnd (in, false, "data", fileSize);
    if (std::memcmp (header, "FORM", 4) == 0 && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0))
        return chunkRunsPastTheEnd (in, true, "SSND", fileSize);
    return false;
}
} // namespace qora
