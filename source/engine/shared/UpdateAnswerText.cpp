/*
 * Turns the update endpoint's answer body into Fields, or nullopt when the guarded JSON parse
 * fails or yields no object.
 */
#include "UpdateAnswerText.h"

#include "SafeFileReader.h"

#include <nlohmann/json.hpp>

namespace qora::updateAnswer
{
std::optional<Fields> parse (const char* data, size_t size)
{
    std::string why;
    const auto document = safeRead::parseJson (data, size, safeRead::maxUpdateAnswerBytes, why);
    if (! document.has_value() || ! document->is_object())
        return std::nullopt;

    const auto member = [&document] (const char* key) {
        const auto it = document->find (key);
        // A number or null under the key reads as empty, like a missing key.
        return it != document->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return Fields { member ("version"), member ("win") };
}
} // namespace qora::updateAnswer
