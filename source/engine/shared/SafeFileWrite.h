#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qora
{
/**
    Writes `target` without ever leaving it half-written: `writeTemporary` writes a hidden
    temporary file in the same folder (the file it is given), which is renamed over the target
    only when `writeTemporary` returned true and the file is not empty. On failure the temporary
    file is removed and the target (if it existed) is untouched. Any non-audio thread.
*/
inline bool replaceFileSafely (const juce::File& target, const std::function<bool (const juce::File& temporary)>& writeTemporary)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const bool ok = writeTemporary (temp.getFile()) && temp.getFile().getSize() > 0;
    return ok && temp.overwriteTargetFileWithTemporary(); // the destructor removes a leftover temporary
}

/** replaceFileSafely through a stream: `write` fills it, and every byte must reach the disk without a stream error. */
inline bool writeFileSafely (const juce::File& target, const std::function<bool (juce::FileOutputStream&)>& write)
{
    return replaceFileSafely (target, [&write] (const juce::File& temporary) {
        juce::FileOutputStream stream (temporary, 32768);
        if (! stream.openedOk())
            return false;
        bool ok = write (stream);
        stream.flush();
        return ok && stream.getStatus().wasOk();
    });
}

/** writeFileSafely for a whole text: exactly these bytes (UTF-8), nothing added. */
inline bool writeTextSafely (const juce::File& target, const std::string& utf8)
{
    return writeFileSafely (target, [&utf8] (juce::FileOutputStream& out) { return out.write (utf8.data(), utf8.size()); });
}
} // namespace qora
