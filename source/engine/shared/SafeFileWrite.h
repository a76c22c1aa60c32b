#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qora
{
/**
    Writes `target` without ever leaving it half-written: `write` fills a hidden temporary file
    in the same folder, which is renamed over the target only when `write` returned true, every
    byte reached the disk without a stream error and the file is not empty. On failure the
    temporary file is removed and the target (if it existed) is untouched. Any non-audio thread.
*/
inline bool writeFileSafely (const juce::File& target, const std::function<bool (juce::FileOutputStream&)>& write)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    bool ok = false;
    {
        juce::FileOutputStream stream (temp.getFile(), 32768);
        if (! stream.openedOk())
            return false;
        ok = write (stream);
        stream.flush();
        ok = ok && stream.getStatus().wasOk();
    }
    ok = ok && temp.getFile().getSize() > 0;
    return ok && temp.overwriteTargetFileWithTemporary(); // the destructor removes a leftover temporary
}

/** writeFileSafely for a whole text: exactly these bytes (UTF-8), nothing added. */
inline bool writeTextSafely (const juce::File& target, const std::string& utf8)
{
    return writeFileSafely (target, [&utf8] (juce::FileOutputStream& out) { return out.write (utf8.data(), utf8.size()); });
}
} // namespace qora
