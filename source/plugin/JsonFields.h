#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qora::json
{
/**
    Strict readers for the project state: an absent key takes its default; a key present with an
    unsuitable type throws (numbers accept any JSON number and booleans, booleans only booleans,
    strings only strings), which aborts the restore.
*/
inline void requireObject (const nlohmann::json& j, const char* what)
{
    if (! j.is_object())
        throw nlohmann::json::type_error::create (
            302, std::string ("type must be object for ") + what + ", but is " + j.type_name(), &j);
}

inline void requireArray (const nlohmann::json& j, const char* what)
{
    if (! j.is_array())
        throw nlohmann::json::type_error::create (
            302, std::string ("type must be array for ") + what + ", but is " + j.type_name(), &j);
}

template <typename T>
T read (const nlohmann::json& obj, const char* key, T fallback)
{
    requireObject (obj, key);
    const auto it = obj.find (key);
    if (it == obj.end())
        return fallback;
    return it->template get<T>();
}

/** Float fields are stored widened to double so that they round-trip bit for bit. */
inline double widen (float v) { return (double) v; }
} // namespace qora::json
