#include "PadSampleCache.h"

#include <spdlog/spdlog.h>

#include <iterator>

namespace qora
{
namespace
{
    double mebibytes (int64_t samples) { return (double) samples * (double) sizeof (float) / (1 << 20); }
} // namespace

PadSampleCache::PadSampleCache (juce::AudioFormatManager& f) : formats (f) {}

PadSample PadSampleCache::findLocked (const juce::File& file, int64_t bytes, juce::Time modified)
{
    const auto it = entries.find (file.getFullPathName());
    if (it == entries.end() || it->second.fileBytes != bytes || it->second.modified != modified)
        return {};
    return { it->second.buffer.lock(), it->second.sampleRate, it->second.fileBytes };
}

PadSample PadSampleCache::load (const juce::File& file, int64_t heldSamples)
{
    const auto bytes = file.getSize();
    const auto modified = file.getLastModificationTime();
    {
        std::lock_guard<std::mutex> guard (lock);
        if (auto shared = findLocked (file, bytes, modified); shared.buffer != nullptr)
            return shared;
    }

    int64_t admitted = 0;
    auto decoded = DrumPad::decode (file, formats, [&] (int64_t declared) {
        std::lock_guard<std::mutex> guard (lock);
        const auto total = heldSamples + decoding + declared;
        if (total > budget.load())
        {
            spdlog::error ("PadSampleCache: '{}' not loaded: the kit's samples would take {:.1f} MiB, more than its budget of {:.1f} MiB",
                           file.getFullPathName().toStdString(), mebibytes (total), mebibytes (budget.load()));
            return false;
        }
        decoding += declared;
        admitted = declared;
        return true;
    });

    std::lock_guard<std::mutex> guard (lock);
    decoding -= admitted;
    if (decoded.buffer != nullptr)
    {
        for (auto it = entries.begin(); it != entries.end();)
            it = it->second.buffer.expired() ? entries.erase (it) : std::next (it);
        entries[file.getFullPathName()] = { decoded.buffer, decoded.sampleRate, decoded.fileBytes, modified };
    }
    return decoded;
}
} // namespace qora
