/*
 * Reads and writes kit.json pad objects with nlohmann::json. Every reader looks a key up with
 * `find`, which also accepts a non-object, so a malformed entry yields nothing instead of
 * throwing. A value of the wrong type gets a warning through `fields::json::warnType` and the
 * caller's fallback. `padToJson` writes a pad's listed fields plus "index", "samples" and, when
 * any range is set, a "layers" array parallel to the samples. `sampleEntries` pairs the string
 * elements of "samples" with the ranges from `readLayers`, or falls back to `samplePaths`.
 * `toText` turns a document into the bytes written to disk; the functions share no state.
 */
#include "KitDocument.h"

#include "PadFields.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qora::kitDocument
{
namespace
{
    using json = nlohmann::json;

    std::string keyPath (const std::string& where, const char* key)
    {
        // Joins the entry name and key for warnings, e.g. "pads[2]" and "layers" give
        // "pads[2].layers"; an empty `where` gives the bare key.
        return where.empty() ? std::string (key) : where + "." + key;
    }

    void warnType (const std::string& where, const char* key, const json& value) { fields::json::warnType (where, key, value); }

    /**
        A value as a warning shows it, at most 80 characters: scalars as written, an array's or
        object's own members one level deep with anything nested inside them shown as [...] or
        {...}. Printing never walks deeper, however deep the value is nested.
    */
    std::string excerpt (const json& v)
    {
        // The same cap applies to each scalar and to the whole result, so a long string member
        // cannot make the line longer.
        constexpr size_t limit = 80;
        // Nested arrays and objects become placeholders, so printing depth never exceeds one
        // level: {"velLo":"x","velHi":[1,2]} is shown as {"velLo":"x","velHi":[...]}.
        const auto scalar = [] (const json& x) {
            if (x.is_array())
                return std::string ("[...]");
            if (x.is_object())
                return std::string ("{...}");
            // The replace handler turns invalid UTF-8 in a string into replacement characters
            // rather than letting dump throw inside a warning.
            return x.dump (-1, ' ', false, json::error_handler_t::replace).substr (0, limit);
        };
        if (! v.is_structured())
            return scalar (v);
        std::string out (v.is_array() ? "[" : "{");
        // The loop stops adding members once 80 characters are reached; the final cut can drop the
        // closing bracket.
        for (auto it = v.begin(); it != v.end() && out.size() < limit; ++it)
        {
            if (it != v.begin())
                out += ",";
            if (v.is_object())
                out += json (it.key()).dump (-1, ' ', false, json::error_handler_t::replace) + ":";
            out += scalar (*it);
        }
        out += v.is_array() ? "]" : "}";
        return out.substr (0, limit);
    }

    // Returns null for a non-object, so callers may pass any element, such as a "layers" entry
    // that is a bare number.
    const json* find (const json& obj, const char* key)
    {
        if (! obj.is_object())
            return nullptr;
        const auto it = obj.find (key);
        return it == obj.end() ? nullptr : &*it;
    }

    /** The value at `key` when it is there and of the expected type; another type is warned about. */
    template <typename IsExpected>
    const json* findTyped (const json& obj, const char* key, const std::string& where, IsExpected isExpected)
    {
        // An absent key returns null without a warning; a present key of the wrong type warns and
        // also returns null, so both reach the fallback.
        const auto* v = find (obj, key);
        if (v != nullptr && ! isExpected (*v))
        {
            warnType (where, key, *v);
            return nullptr;
        }
        return v;
    }

} // namespace

int readInt (const json& obj, const char* key, int fallback, const std::string& where)
{
    const auto* v = find (obj, key);
    if (v == nullptr)
        return fallback;
    // Integers outside the int range are clamped rather than wrapped, e.g. 5000000000 reads as
    // 2147483647.
    if (v->is_number_integer())
    {
        const auto i = v->get<int64_t>();
        return (int) std::clamp<int64_t> (i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
    if (v->is_number_unsigned())
        return (int) std::min<uint64_t> (v->get<uint64_t>(), (uint64_t) std::numeric_limits<int>::max());
    // A finite float is clamped and then truncated toward zero, e.g. 3.7 reads as 3; NaN,
    // infinity, strings, booleans and containers warn and return `fallback`.
    if (v->is_number_float() && std::isfinite (v->get<double>()))
        return (int) std::clamp (v->get<double>(), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    warnType (where, key, *v);
    return fallback;
}

std::string readString (const json& obj, const char* key, const std::string& fallback, const std::string& where)
{
    // Only a JSON string is accepted; a number such as 5 is warned about rather than converted to
    // "5".
    const auto* v = findTyped (obj, key, where, [] (const json& j) { return j.is_string(); });
    return v == nullptr ? fallback : v->get<std::string>();
}

bool hasLayers (const std::vector<VelocityRange>& layers)
{
    return std::any_of (layers.begin(), layers.end(), [] (const VelocityRange& r) { return r.isSet(); });
}

json layersToJson (const std::vector<VelocityRange>& layers)
{
    // An unset slot is written as the full range 1..127 so the array keeps one element per sample.
    json out = json::array();
    for (const auto& r : layers)
        out.push_back ({ { "velLo", r.isSet() ? r.lo : 1 }, { "velHi", r.isSet() ? r.hi : 127 } });
    return out;
}

std::vector<VelocityRange> readLayers (const json& obj, size_t count, const std::string& where, const std::string& logPrefix)
{
    // Every slot starts unset, so an absent, null or malformed "layers" still gives `count`
    // elements and callers can index it in step with their samples.
    std::vector<VelocityRange> out (count);
    const auto* layers = find (obj, "layers");
    // A null "layers" counts as absent and is not warned about.
    if (layers == nullptr || layers->is_null())
        return out;
    if (! layers->is_array())
    {
        spdlog::warn ("{}: '{}' is not an array ({}); the samples get no velocity ranges", logPrefix,
                      keyPath (where, "layers"), layers->type_name());
        return out;
    }
    for (size_t i = 0; i < count && i < layers->size(); ++i)
    {
        const auto& e = (*layers)[i];
        const auto* lo = find (e, "velLo");
        const auto* hi = find (e, "velHi");
        // Both bounds must be JSON integers; anything else gives the range {0, 0}, which the check
        // below rejects.
        const bool ints = lo != nullptr && hi != nullptr && lo->is_number_integer() && hi->is_number_integer();
        // The clamp to -1..128 keeps an out-of-range value outside 1..127 after the cast to int
        // instead of letting it wrap into range, e.g. 300 becomes 128.
        const VelocityRange r { ints ? (int) std::clamp<int64_t> (lo->get<int64_t>(), -1, 128) : 0,
                                ints ? (int) std::clamp<int64_t> (hi->get<int64_t>(), -1, 128) : 0 };
        if (! r.isSet())
        {
            spdlog::warn ("{}: '{}[{}]' is not a velocity range 1..127 ({}); sample {} gets none", logPrefix,
                          keyPath (where, "layers"), i, excerpt (e), i);
            continue;
        }
        out[i] = r;
    }
    // Only surplus entries are reported; a shorter array leaves the remaining samples unset
    // without a warning.
    if (layers->size() > count)
        spdlog::warn ("{}: '{}' holds {} entries for {} samples; the rest are ignored", logPrefix, keyPath (where, "layers"),
                      layers->size(), count);
    return out;
}

json padToJson (int index, const PadParams& p, const std::vector<std::string>& samplePaths, const std::vector<VelocityRange>& layers)
{
    json pad = json::object();
    fields::write (pad, p, padFields::list, fields::Form::kit);
    pad["index"] = index;
    pad["samples"] = samplePaths;
    // "layers" is written only when at least one range is set, so a pad without velocity layers
    // stays free of the key.
    if (hasLayers (layers))
    {
        // The copy is resized to the sample count: missing slots are added unset and written as
        // 1..127, and surplus ranges are dropped.
        auto parallel = layers;
        parallel.resize (samplePaths.size());
        pad["layers"] = layersToJson (parallel);
    }
    return pad;
}

std::string toText (const json& doc)
{
    // nlohmann's default object type keeps keys sorted, so the dump is ordered; the replace
    // handler keeps invalid UTF-8 from throwing.
    const auto text = doc.dump (4, ' ', false, json::error_handler_t::replace);
    std::string crlf; // in one pass: replacing line ends one by one copied the text once per line
    // The extra eighth is room for the inserted carriage returns, one per line.
    crlf.reserve (text.size() + text.size() / 8);
    for (const char c : text)
    {
        // A carriage return is inserted before every line feed, giving CR LF line ends.
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

void readPad (const json& e, PadParams& p, const std::string& w) { fields::read (e, p, padFields::list, fields::Form::kit, &w); }

std::vector<SampleEntry> sampleEntries (const json& e, const std::string& w)
{
    std::vector<SampleEntry> entries;
    const auto* samples = find (e, "samples");
    if (samples != nullptr && samples->is_array())
    {
        // Ranges are read for every element of "samples", including non-strings, so `layers[i]`
        // still belongs to `samples[i]` when some elements are skipped.
        const auto layers = readLayers (e, samples->size(), w, "DrumKit");
        for (size_t i = 0; i < samples->size(); ++i)
            if ((*samples)[i].is_string())
                entries.push_back ({ (*samples)[i].get<std::string>(), layers[i] });
        return entries;
    }
    // Without a "samples" array the paths come from `samplePaths`, whose warnings and single
    // "sample" fallback apply, and no sample gets a range.
    for (auto& path : samplePaths (e, w))
        entries.push_back ({ std::move (path), {} });
    return entries;
}

std::vector<std::string> samplePaths (const json& e, const std::string& w)
{
    std::vector<std::string> paths;
    const auto* samples = find (e, "samples");
    if (samples != nullptr && samples->is_array())
    {
        for (const auto& s : *samples)
            if (s.is_string())
                paths.push_back (s.get<std::string>());
        return paths;
    }
    // A present "samples" of another type is warned about, and a "sample" string is still tried
    // afterwards.
    if (samples != nullptr && ! samples->is_null())
        warnType (w, "samples", *samples);

    const auto single = readString (e, "sample", "", w);
    if (! single.empty())
        paths.push_back (single);
    return paths;
}
} // namespace qora::kitDocument
