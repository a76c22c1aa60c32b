#include "SavedDocument.h"

#include <spdlog/spdlog.h>

#include <new>

namespace qora::state
{
namespace
{
    /** Appends `text` to `dest`; false when the block cannot grow (it is then unchanged). */
    bool append (juce::MemoryBlock& dest, const std::string& text) noexcept
    {
        try
        {
            dest.append (text.data(), text.size());
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
} // namespace

void SavedDocument::save (juce::MemoryBlock& dest, const std::function<std::string()>& build) noexcept
{
    std::string why;
    std::string text;
    try
    {
        text = build();
    }
    catch (const std::bad_alloc&)
    {
        why = "out of memory";
    }
    catch (const std::exception& e)
    {
        why = e.what();
    }
    catch (...)
    {
        why = "unknown error";
    }

    std::lock_guard<std::mutex> guard (lock);
    if (why.empty())
    {
        last.swap (text); // kept without a copy
        if (append (dest, last))
            return;
        why = "out of memory";
    }
    const bool fallback = ! last.empty() && append (dest, last);
    try
    {
        spdlog::error ("QoraPlugin: could not save the state ({}); {}", why,
                       fallback ? "the last document saved or restored was handed over instead" : "nothing was handed over");
    }
    catch (...)
    {
    }
}

void SavedDocument::restored (const char* text, size_t size) noexcept
{
    std::lock_guard<std::mutex> guard (lock);
    try
    {
        last.assign (text, size);
    }
    catch (...)
    {
        last.clear(); // what is kept must be a whole document or none
    }
}
} // namespace qora::state
