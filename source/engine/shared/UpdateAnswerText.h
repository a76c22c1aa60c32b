#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qora::updateAnswer
{
/** The two members of the update endpoint's answer that the check uses. */
struct Fields
{
    std::string version; // "version": the newest release, e.g. "v1.0.6"; empty when absent or not a string
    std::string win;     // "win": the installer's address; empty when absent or not a string
};

/**
    Reads the body of the answer to "/morva/version.json". Nullopt when it is larger than the
    answer's byte limit, nested deeper than the JSON depth limit (checked before parsing, so a
    million brackets never reach the parser), not JSON, or not a JSON object. Any thread.
*/
std::optional<Fields> parse (const char* data, size_t size);
inline std::optional<Fields> parse (const std::string& body) { return parse (body.data(), body.size()); }
} // namespace qora::updateAnswer
