/*
 * Decodes sample files for a kit and shares them. A load first checks the map under the mutex: if
 * the path maps to a buffer that is still alive and the file's identity is unchanged, that buffer
 * is returned. Otherwise the lock is released and the file is decoded, so loads can overlap. The
 * decoder's admission callback reserves the declared sample count in `decoding`, and this
 * reservation counts against the budget. Afterwards the reservation is released, and a successful
 * decode is recorded with its identity.
 */
#include "PadSampleCache.h"

#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <iterator>

namespace qora
{
namespace
{
    // Samples at 4 bytes each, divided by 2^20; for example 2^27 samples gives 512.0.
    double mebibytes (int64_t samples) { return (double) samples * (double) sizeof (float) / (1 << 20); }
} // namespace

PadSampleCache::PadSampleCache (juce::AudioFormatManager& f) : formats (f) {}

PadSampleCache::Identity PadSampleCache::Identity::of (const juce::File& file)
{
    struct stat info {};
    // A file that cannot be stat'ed yields the default Identity, with a size of -1.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    // The modification time is folded into one nanosecond count (seconds × 10^9 + nanoseconds), so
    // rewrites within the same second still differ.
    return { (uint64_t) info.st_dev, (uint64_t) info.st_ino, (int64_t) info.st_size,
             (int64_t) info.st_mtim.tv_sec * 1000000000 + (int64_t) info.st_mtim.tv_nsec };
}

PadSample PadSampleCache::load (const juce::File& file, int64_t heldSamples)
{
    const auto identity = Identity::of (file);
    {
        std::lock_guard<std::mutex> guard (lock);
        // A hit needs both the same identity and a buffer some pad or voice still holds; the
        // returned size is the file's bytes.
        if (const auto it = entries.find (file.getFullPathName()); it != entries.end() && it->second.identity == identity)
            if (auto buffer = it->second.buffer.lock())
                return { std::move (buffer), it->second.sampleRate, identity.bytes };
    }

    int64_t admitted = 0;
    // The callback runs before any allocation and under the lock; for example held 100 M +
    // decoding 20 M + declared 10 M = 130 M fits the default 134,217,728.
    auto decoded = DrumPad::decode (file, formats, [&] (int64_t declared) {
        std::lock_guard<std::mutex> guard (lock);
        const auto total = heldSamples + decoding + declared;
        if (total > budget.load())
        {
            spdlog::error ("PadSampleCache: '{}' not loaded: the kit's samples would take {:.1f} MiB, more than its budget of {:.1f} MiB",
                           file.getFullPathName().toStdString(), mebibytes (total), mebibytes (budget.load()));
            return false;
        }
        // The reservation stays in `decoding` until after the decode returns.
        decoding += declared;
        admitted = declared;
        return true;
    });

    std::lock_guard<std::mutex> guard (lock);
    // This runs on success and failure alike; `admitted` stays 0 when the file was refused or the
    // callback never ran.
    decoding -= admitted;
    if (decoded.buffer != nullptr)
    {
        // Entries whose buffers nobody holds any more are dropped first, so the map grows only
        // with live buffers.
        for (auto it = entries.begin(); it != entries.end();)
            it = it->second.buffer.expired() ? entries.erase (it) : std::next (it);
        entries[file.getFullPathName()] = { decoded.buffer, decoded.sampleRate, identity };
    }
    return decoded;
}
} // namespace qora
