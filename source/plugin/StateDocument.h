#pragma once

#include <nlohmann/json.hpp>

namespace qora
{
class QoraPlugin;

namespace state
{
    /** Builds the whole project state document (keys sorted at every level). */
    nlohmann::json save (QoraPlugin& plugin);

    /**
        Applies a parsed document in the documented order. Throws (a nlohmann::json exception or
        std::runtime_error) at the first error; what was applied before it stays applied.
    */
    void restore (QoraPlugin& plugin, const nlohmann::json& document);
} // namespace state
} // namespace qora
