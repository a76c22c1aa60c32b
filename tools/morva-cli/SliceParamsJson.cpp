#include "SliceParamsJson.h"

#include "engine/shared/ValueTable.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace qora::cli
{
bool paramsFromJson (const std::string& text, SliceParams& p, std::string& error)
{
    const auto j = nlohmann::json::parse (text, nullptr, false);
    if (j.is_discarded() || ! j.is_object())
    {
        error = "--params needs a JSON object, e.g. '{\"tune\": 12, \"pan\": -1}'";
        return false;
    }
    static const std::set<std::string> known { "volume", "pan", "tune", "start_trim", "end_trim", "reverse",
                                               "fade_in", "fade_out", "gate", "decay", "tag" };
    for (const auto& item : j.items())
        if (known.count (item.key()) == 0)
        {
            error = "--params: unknown key \"" + item.key() + "\"";
            return false;
        }
    const auto number = [&] (const char* key, float fallback) {
        const auto it = j.find (key);
        if (it == j.end())
            return fallback;
        if (! it->is_number())
            throw std::invalid_argument (std::string ("--params: \"") + key + "\" must be a number");
        // Clamped into the value's range as a double (one warning naming the key), so even a
        // value beyond float's range converts safely.
        return values::clampFloat (values::Group::slice, key, it->get<double>());
    };
    const auto boolean = [&] (const char* key) {
        const auto it = j.find (key);
        if (it == j.end())
            return false;
        if (! it->is_boolean())
            throw std::invalid_argument (std::string ("--params: \"") + key + "\" must be true or false");
        return it->get<bool>();
    };
    try
    {
        p.volume = number ("volume", 1.0f);
        p.pan = number ("pan", 0.0f);
        p.tune = number ("tune", 0.0f);
        p.startTrim = number ("start_trim", 0.0f);
        p.endTrim = number ("end_trim", 1.0f);
        p.reverse = boolean ("reverse");
        p.fadeIn = number ("fade_in", 0.0f);
        p.fadeOut = number ("fade_out", 0.0f);
        p.gate = boolean ("gate");
        p.decay = number ("decay", 0.0f);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    return true;
}
} // namespace qora::cli
