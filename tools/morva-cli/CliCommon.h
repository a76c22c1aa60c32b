#pragma once

// Shared pieces of morva-cli: the command table, argument parsing, slicing modes and JSON output.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qora
{
class AudioSlicer;
}

namespace qora::cli
{
/** Exit codes of every command. */
enum ExitCode : int
{
    exitOk = 0,
    exitFailed = 1, // the input could not be processed (message on stderr)
    exitUsage = 2   // bad command line
};

/** One morva-cli command. Its `run` gets the arguments after the command name. */
struct Command
{
    std::string name;
    std::string synopsis; // one line: "analyze FILE [options]"
    std::string summary;  // one sentence for the command list
    std::string help;     // the full option text printed by --help
    std::function<int (const std::vector<std::string>& args)> run;
};

/**
    Adds a command to the table when the program starts. Every command file defines one
    registration object at namespace scope, so adding a command means adding a file.
*/
struct CommandRegistration
{
    explicit CommandRegistration (Command command);
};

/** Every registered command, sorted by name. */
const std::vector<Command>& commands();

/** Arguments split into positional values, options with a value and bare flags. */
struct ParsedArgs
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    bool has (const std::string& name) const { return options.count (name) > 0 || flags.count (name) > 0; }
};

/**
    Splits `args`: names in `valueOptions` take the next argument as their value, names in `flags`
    stand alone; anything else that starts with "--" is an error. Returns false with `error` set.
*/
bool parseArgs (const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                const std::set<std::string>& flags, ParsedArgs& out, std::string& error);

/** Whole-string number parsing: no trailing characters, finite values only. */
std::optional<double> parseNumber (const std::string& text);
std::optional<int64_t> parseInteger (const std::string& text);

/** How a loaded file is cut into slices. */
struct SliceMode
{
    enum class Kind
    {
        equal,     // auto:N
        transient, // transient[:SENSITIVITY]
        markers    // markers:A,B,...
    };
    Kind kind = Kind::equal;
    int count = 8;
    float sensitivity = 1.0f;
    std::vector<int32_t> markers;
};

/** Parses "auto:N", "transient", "transient:S" or "markers:A,B,...". */
bool parseSliceMode (const std::string& text, SliceMode& mode, std::string& error);

/** Cuts the slicer's loaded sample as `mode` says (TRANSIENT uses the toolbar's 80 ms gap). */
void applySliceMode (AudioSlicer& slicer, const SliceMode& mode);

/** The help text of --slice, shared by the commands that take it. */
extern const char* const sliceOptionHelp;

/** A float as JSON with its shortest decimal form (0.1f prints as 0.1, not 0.10000000149...). */
nlohmann::ordered_json jsonNumber (float value);
/** Non-finite doubles become null, as JSON has no NaN. */
nlohmann::ordered_json jsonNumber (double value);

/** Prints `document` on stdout, indented, followed by a newline. */
void printJson (const nlohmann::ordered_json& document);
} // namespace qora::cli
