#pragma once

#include "engine/shared/ValueTable.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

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

/** A float or integer field's number: any JSON number, or a boolean as 0 or 1; else throws. */
inline double number (const nlohmann::json& v)
{
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

/**
    A numeric value outside a record's field list (the active bank): absent takes `fallback`;
    present, it must be a number or boolean (else throws, like `read`) and is clamped to the
    range `spec` gives; a non-finite value takes `fallback`.
*/
template <typename T>
T readValue (const nlohmann::json& obj, const char* key, const values::ValueSpec& spec, T fallback)
{
    requireObject (obj, key);
    const auto it = obj.find (key);
    if (it == obj.end())
        return fallback;
    const double v = values::clamp (spec, number (*it), (double) fallback);
    if constexpr (std::is_integral_v<T>)
        return (T) std::trunc (v);
    else
        return (T) v;
}

/**
    How many entries of the array `list` a reader takes: all of them up to `cap` (see
    StateLimits.h); past it the rest are ignored, with one warning line naming `what`.
*/
inline size_t capped (const nlohmann::json& list, size_t cap, const std::string& what)
{
    requireArray (list, what.c_str());
    if (list.size() <= cap)
        return list.size();
    spdlog::warn ("QoraPlugin: {} holds {} entries, more than the {} a project can; the rest are ignored", what, list.size(), cap);
    return cap;
}

/** Float fields are stored widened to double so that they round-trip bit for bit. */
inline double widen (float v) { return (double) v; }
} // namespace qora::json
