/*
 * Does the per-value JSON work behind every record's field list: it turns a field's number or text
 * into the JSON the document stores, places it at a dotted key path, finds a dotted path again,
 * and reads one found value back with type checks and clamping. `lookUp` finds the value and
 * `read` converts it, so a reader calls them in that order. When `where` is null they are strict
 * and throw nlohmann's type_error on a wrong type. Otherwise they are lenient: they log a spdlog
 * warning and report nothing read, so the caller keeps its value.
 */
#include "Fields.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace qora::fields::json
{
namespace
{
    using Json = nlohmann::json;
    using values::Kind;

    // Code 302 is nlohmann's own code for a value of the wrong type, so callers catch the same
    // exception the library throws.
    [[noreturn]] void wrongType (const Json& v, std::string_view what, std::string_view key)
    {
        throw Json::type_error::create (302, "type must be " + std::string (what) + " for '" + std::string (key) + "', but is "
                                                 + v.type_name(),
                                        &v);
    }


    /** The dotted path's parts: "eq.lowShelf.freq" -> "eq", "lowShelf", "freq". */
    template <typename Fn>
    void forEachPart (std::string_view path, Fn&& fn)
    {
        // `substr (0, npos)` yields the whole rest, so "eq.freq" gives ("eq", false) then ("freq",
        // true). A false return from `fn` stops early.
        while (true)
        {
            const auto dot = path.find ('.');
            const bool last = dot == std::string_view::npos;
            if (! fn (path.substr (0, dot), last) || last)
                return;
            path.remove_prefix (dot + 1);
        }
    }
} // namespace

void warnType (const std::string& where, std::string_view key, const Json& v)
{
    // An empty `where` drops the dot, so only the key is printed.
    spdlog::warn ("DrumKit: unexpected type for '{}{}{}' ({}); using the default", where, where.empty() ? "" : ".", key,
                  v.type_name());
}

Json valueOf (const values::ValueSpec& spec, Words words, double number, const std::string* text)
{
    switch (spec.kind)
    {
        // Rounding through float first means the double written equals the stored float exactly.
        case Kind::real32: return (double) (float) number; // widened: round-trips bit for bit
        case Kind::real64: return number;
        case Kind::integer: return (int) number;
        case Kind::flag: return number >= 0.5;
        case Kind::word:
        {
            // An index past the list writes the first word (5 with three words gives words[0]); an
            // empty list writes "".
            const auto i = (size_t) number;
            return words.empty() ? std::string() : std::string (words[i < words.size() ? i : 0]);
        }
        case Kind::text: return text != nullptr ? *text : std::string();
    }
    return nullptr;
}

void put (Json& target, std::string_view path, Json value)
{
    Json* at = &target;
    forEachPart (path, [&] (std::string_view part, bool last) {
        // operator[] on a non-const object creates the missing key. A non-object met on the way is
        // replaced by an empty object, losing its old value.
        auto& next = (*at)[std::string (part)];
        if (last)
            next = std::move (value);
        else if (! next.is_object())
            next = Json::object();
        at = &next;
        return true;
    });
}

const Json* lookUp (const Json& obj, std::string_view path, const std::string* where, std::vector<std::string>* warned)
{
    const Json* at = &obj;
    std::string walked;
    forEachPart (path, [&] (std::string_view part, bool) {
        if (! at->is_object())
        {
            // `walked` holds only the parts already entered, so the error names the path up to the
            // non-object.
            if (where == nullptr)
                wrongType (*at, "object", walked);
            // Lenient: said once for all the fields under it (null reads as absent).
            if (! at->is_null() && warned != nullptr && std::find (warned->begin(), warned->end(), walked) == warned->end())
            {
                warned->push_back (walked);
                warnType (*where, walked, *at);
            }
            // A null result makes every field under this path read as absent.
            at = nullptr;
            return false;
        }
        const auto it = at->find (std::string (part));
        if (! walked.empty())
            walked += '.';
        walked.append (part);
        at = it == at->end() ? nullptr : &*it;
        return at != nullptr;
    });
    return at;
}

bool read (const Json& v, const values::ValueSpec& spec, Words words, double current, double& number, std::string& text,
           const std::string* where)
{
    const auto refuse = [&] (std::string_view what) {
        if (where == nullptr)
            wrongType (v, what, spec.key);
        // Lenient reads come from kit.json, so the warning uses kit.json's key.
        warnType (*where, spec.altKey.empty() ? spec.key : spec.altKey, v);
        return false;
    };
    switch (spec.kind)
    {
        case Kind::flag:
            if (! v.is_boolean())
                return refuse ("boolean");
            number = v.get<bool>() ? 1.0 : 0.0;
            return true;
        case Kind::text:
        case Kind::word:
        {
            if (! v.is_string())
                return refuse ("string");
            text = v.get<std::string>();
            if (spec.kind == Kind::text)
                return true;
            // With words {"off","on"}, "on" gives 1 and "maybe" gives 0. If a word appears twice,
            // the last match wins.
            number = 0.0; // an unknown word reads as the first
            for (size_t i = 0; i < words.size(); ++i)
                if (words[i] == text)
                    number = (double) i;
            return true;
        }
        case Kind::real32:
        case Kind::real64:
        case Kind::integer:
        {
            // Project documents take a switch as 0 or 1 for float and integer values (older
            // documents wrote some that way); kit.json and double values take numbers only.
            const bool asSwitch = v.is_boolean() && where == nullptr && spec.kind != Kind::real64;
            if (! v.is_number() && ! asSwitch)
                return refuse ("number");
            // A project document's `true` for a real32 field reads as 1.0 and is then clamped.
            const double raw = asSwitch ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
            // Named as the document names it (kit.json's name when reading kit.json).
            number = values::clamp (spec, raw, current, where != nullptr ? spec.altKey : spec.key);
            // Truncation comes after clamping, so 3.7 within range stores 3.
            if (spec.kind == Kind::integer)
                number = std::trunc (number);
            return true;
        }
    }
    return false;
}
} // namespace qora::fields::json
