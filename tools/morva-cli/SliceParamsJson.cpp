/*
 * Turns the --params text into SliceParams. The text is parsed with the reader's size limit, any
 * key that is neither "tag" nor in the slice field table is rejected, and a non-number for a
 * numeric field is rejected. Only then is `p` reset and filled from the object by the field table
 * in project form. A switch of the wrong type surfaces as a JSON exception during that read.
 */
#include "SliceParamsJson.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/SliceFields.h"

#include <nlohmann/json.hpp>


namespace qora::cli
{
bool paramsFromJson (const std::string& text, SliceParams& p, std::string& error)
{
    std::string why;
    const auto parsed = safeRead::parseJson (text.data(), text.size(), safeRead::maxKitJsonBytes, why);
    if (! parsed.has_value() || ! parsed->is_object())
    {
        error = "--params needs a JSON object, e.g. '{\"tune\": 12, \"pan\": -1}'";
        return false;
    }
    const auto& j = *parsed;
    for (const auto& item : j.items())
        if (item.key() != "tag" && fields::find (sliceFields::list, item.key()) == nullptr)
        {
            error = "--params: unknown key \"" + item.key() + "\"";
            return false;
        }
    // Numbers as numbers and switches as true or false; each number is clamped into its range
    // (one warning naming the key).
    for (const auto& f : sliceFields::list)
        if (const auto it = j.find (std::string (f.spec.key)); it != j.end() && values::isNumber (f.spec.kind) && ! it->is_number())
        {
            error = "--params: \"" + std::string (f.spec.key) + "\" must be a number";
            return false;
        }
    try
    {
        // Reset first so keys absent from the object take their defaults rather than values left
        // in `p`.
        p = SliceParams();
        fields::read (j, p, sliceFields::list, fields::Form::project);
    }
    catch (const nlohmann::json::exception&)
    {
        error = "--params: a switch (\"reverse\", \"gate\") must be true or false";
        return false;
    }
    return true;
}
} // namespace qora::cli
