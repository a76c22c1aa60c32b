#include "UpdateAnswerText.h"

#include "SafeFileReader.h"

#include <nlohmann/json.hpp>

namespace qora::updateAnswer
{
std::optional<Fields> parse (const char* data, size_t size)
{
    if (data == nullptr || (int64_t) size > safeRead::maxUpdateAnswerBytes
        || ! safeRead::jsonDepthWithin (data, size, safeRead::maxJsonDepth))
        return std::nullopt;

    const auto document = nlohmann::json::parse (data, data + size, nullptr, false);
    if (document.is_discarded() || ! document.is_object())
        return std::nullopt;

    const auto member = [&document] (const char* key) {
        const auto it = document.find (key);
        return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return Fields { member ("version"), member ("win") };
}
} // namespace qora::updateAnswer
