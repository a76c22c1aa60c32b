/*
 * Holds the pieces the morva-cli commands share: the command table that each command's
 * registration object fills, splitting of arguments into positional arguments, flags and value
 * options, strict number parsing, parsing of --slice modes and applying them to an AudioSlicer,
 * and helpers that turn numbers into JSON and print it to stdout.
 */
#include "CliCommon.h"

#include "engine/slicer/AudioSlicer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace qora::cli
{
namespace
{
std::vector<Command>& registry()
{
    // A function-local static is built on first use, so registrations made by other files' static
    // initialisers find the table constructed whatever order initialisation runs in.
    static std::vector<Command> table;
    return table;
}
} // namespace

CommandRegistration::CommandRegistration (Command command)
{
    auto& table = registry();
    table.push_back (std::move (command));
    // Sorting after every insert keeps commands() alphabetical by name, whatever order
    // registration happens in.
    std::sort (table.begin(), table.end(), [] (const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& commands() { return registry(); }

bool parseArgs (const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                const std::set<std::string>& flags, ParsedArgs& out, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Anything not starting with "--", and a bare "--", is positional, so "-x" also counts as
        // a file argument.
        if (a.rfind ("--", 0) != 0 || a == "--")
        {
            out.positional.push_back (a);
            continue;
        }
        if (flags.count (a) > 0)
        {
            out.flags.insert (a);
            continue;
        }
        if (valueOptions.count (a) == 0)
        {
            error = "unknown option " + a;
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = a + " needs a value";
            return false;
        }
        // The value is the next argument, whatever it looks like; if an option is repeated, its
        // last value wins.
        out.options[a] = args[++i];
    }
    return true;
}

std::optional<double> parseNumber (const std::string& text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars (text.data(), end, value);
    // The whole string must be consumed, so "12abc", "" and "+5" fail; "1e400" fails as out of
    // range and "inf" fails the finiteness check.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger (const std::string& text)
{
    int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars (text.data(), end, value);
    // The same rule applies, so "5.0" and "+5" are rejected.
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return value;
}

bool parseSliceMode (const std::string& text, SliceMode& mode, std::string& error)
{
    const auto colon = text.find (':');
    const auto kind = text.substr (0, colon);
    const auto value = colon == std::string::npos ? std::string() : text.substr (colon + 1);
    const bool hasValue = colon != std::string::npos;

    if (kind == "auto")
    {
        // auto needs its count: "auto" alone fails, and "auto:8" gives eight equal slices.
        const auto n = hasValue ? parseInteger (value) : std::nullopt;
        if (! n || *n < 1 || *n > 64)
        {
            error = "--slice auto:N needs a whole number N from 1 to 64";
            return false;
        }
        // The mode is reset so that fields from an earlier value do not carry over.
        mode = {};
        mode.kind = SliceMode::Kind::equal;
        mode.count = (int) *n;
        return true;
    }
    if (kind == "transient")
    {
        // transient with no value means sensitivity 1.0.
        const auto s = hasValue ? parseNumber (value) : std::optional<double> (1.0);
        if (! s || *s < 0.0)
        {
            error = "--slice transient:SENSITIVITY needs a number of at least 0";
            return false;
        }
        mode = {};
        mode.kind = SliceMode::Kind::transient;
        mode.sensitivity = (float) *s;
        return true;
    }
    if (kind == "markers")
    {
        mode = {};
        mode.kind = SliceMode::Kind::markers;
        size_t pos = 0;
        // The bound pos <= value.size() lets an empty item at the end be parsed, so "markers:" and
        // "markers:10," fail on that empty item.
        while (hasValue && pos <= value.size())
        {
            // When no comma is left, find returns npos, and the clamp makes the last item run to
            // the end of the string.
            const auto comma = std::min (value.find (',', pos), value.size());
            const auto m = parseInteger (value.substr (pos, comma - pos));
            if (! m || *m < 0 || *m > INT32_MAX)
            {
                error = "--slice markers:A,B,... needs frame positions (whole numbers from 0)";
                return false;
            }
            // This is checked before the push, so at most maxMarkers positions are accepted.
            if (mode.markers.size() >= (size_t) AudioSlicer::maxMarkers)
            {
                error = "--slice markers:A,B,... takes at most " + std::to_string (AudioSlicer::maxMarkers) + " positions";
                return false;
            }
            mode.markers.push_back ((int32_t) *m);
            pos = comma + 1;
        }
        // Only "markers" with no colon reaches this point with an empty list.
        if (mode.markers.empty())
        {
            error = "--slice markers:A,B,... needs at least one frame position";
            return false;
        }
        return true;
    }
    error = "unknown --slice mode '" + text + "' (auto:N, transient[:SENSITIVITY] or markers:A,B,...)";
    return false;
}

void applySliceMode (AudioSlicer& slicer, const SliceMode& mode)
{
    switch (mode.kind)
    {
        case SliceMode::Kind::equal:
            slicer.autoSlice (mode.count);
            break;
        case SliceMode::Kind::transient:
            slicer.detectTransients (mode.sensitivity, AudioSlicer::transientMinGapMs);
            break;
        case SliceMode::Kind::markers:
            // Existing slices are cleared first, so the cuts come from the given markers alone.
            slicer.clearSlices();
            for (const auto m : mode.markers)
                slicer.addMarker (m);
            break;
    }
}

const char* const sliceOptionHelp =
    R"(  --slice MODE              how the file is cut (default auto:8, as an import does):
                              auto:N                 N equal slices (1..64)
                              transient[:SENSITIVITY] at detected transients (default 1.0,
                                                     minimum gap 80 ms, as the TRANSIENT button)
                              markers:A,B,...        at the given frame positions (at most 65)
)";

nlohmann::ordered_json jsonNumber (float value)
{
    if (! std::isfinite (value))
        return nullptr;
    // Formatting with fmt yields the shortest decimal that reads back as the same float, so 0.1f
    // prints as 0.1 and not as its widened double 0.10000000149011612.
    return std::stod (fmt::format ("{}", value));
}

nlohmann::ordered_json jsonNumber (double value)
{
    // JSON has no NaN or infinity, so such values become null.
    if (! std::isfinite (value))
        return nullptr;
    return value;
}

void printJson (const nlohmann::ordered_json& document)
{
    // The output is indented by two spaces, and endl flushes it.
    std::cout << document.dump (2) << std::endl;
}
} // namespace qora::cli
