#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <string>

namespace qora::state
{
/**
    The project document last handed to the host or accepted from it.

    Saving builds the document anew each time. Should that fail (out of memory, or anything else
    thrown), the host gets this last good document instead of nothing: a host stores what it is
    given, so an empty or partial answer would lose the whole project at its next save. Keeping
    it costs one copy of the text, some tens of kilobytes for a real project and never more than
    a restore accepts; building it again from the model on failure would need the very memory
    that just ran out.

    Any thread except the audio thread; calls are serialised.
*/
class SavedDocument
{
public:
    /**
        Appends to `dest` the text `build` returns and keeps it. When `build` or the append
        throws, logs one error line and appends the last good document instead (nothing when
        there never was one). Never throws.
    */
    void save (juce::MemoryBlock& dest, const std::function<std::string()>& build) noexcept;

    /** Keeps `text`, a document the processor has just restored. Never throws. */
    void restored (const char* text, size_t size) noexcept;

private:
    std::mutex lock;
    std::string last;
};
} // namespace qora::state
