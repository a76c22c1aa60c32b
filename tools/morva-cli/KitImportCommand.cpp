// morva-cli kit-import: a Hydrogen drumkit or an SFZ file turned into a MORVA kit folder.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/drums/KitImport.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <iostream>

namespace qora::cli
{
namespace
{
const std::string kitImportHelp = R"(Reads a Hydrogen drumkit.xml or an SFZ file and writes a MORVA kit folder: DIR/kit.json,
whose samples point at the original files (nothing is copied). Instruments (Hydrogen) or keys
(SFZ) become pads by their MIDI note: General MIDI drum notes go to the pads that answer them
by default (36 Kick, 38 Snare, 42 Closed HH, ...), the rest fill the free pads in order.
Velocity layers become velocity ranges of the pad's samples (at most 8 per pad); round robin,
volume, pan, tuning and mute or SFZ groups (as choke groups) are taken over.
Samples are taken only from inside the kit file's own folder: a path that leads out of it
(by "..", an absolute path or a symbolic link), a device, a FIFO or a missing file is left out.
Prints {"kit": path of kit.json, "pads": pads filled, "layers": velocity layers over all pads,
"unmapped": [everything that was left out, one line each]}. A kit that fills no pad is an error
(exit status 1, what was left out on stderr).
options:
  --out DIR                 the kit folder to write (created when missing; a folder that already
                            holds a kit.json is refused, nothing is replaced)
)";

int kitImportCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // Exactly one FILE and --out DIR are required. When parseArgs succeeded, `error` is empty and
    // the generic message is printed instead.
    if (! parseArgs (args, { "--out" }, {}, parsed, error) || parsed.positional.size() != 1 || ! parsed.has ("--out"))
    {
        std::cerr << "morva-cli kit-import: " << (error.empty() ? "needs one FILE and --out DIR" : error) << "\n";
        return exitUsage;
    }
    // A relative path is resolved against the working directory, as every path argument of the CLI
    // is.
    const auto source = fileArgument (parsed.positional[0]);
    if (! source.existsAsFile())
    {
        std::cerr << "morva-cli kit-import: file not found: " << source.getFullPathName() << "\n";
        return exitFailed;
    }
    const auto folder = fileArgument (parsed.options["--out"]);
    const auto existing = folder.getChildFile ("kit.json");
    // symlink_status does not follow links, so a kit.json that is a symbolic link counts as
    // existing even when its target is missing. The error_code overload keeps a failing status
    // query from throwing.
    std::error_code ec;
    // The check runs before importKit, so a folder that already holds a kit is never touched.
    if (std::filesystem::exists (std::filesystem::symlink_status (existing.getFullPathName().toStdString(), ec)))
    {
        std::cerr << "morva-cli kit-import: '" << existing.getFullPathName() << "' already exists; choose another --out folder\n";
        return exitFailed;
    }
    // importKit creates the folder and writes kit.json. `result` carries the outcome: `ok`,
    // `error`, the left-out entries, the kit file and the pad and layer counts.
    const auto result = kitImport::importKit (source, folder);
    if (! result.ok)
    {
        std::cerr << "morva-cli kit-import: cannot import '" << source.getFileName() << "': " << result.error << "\n";
        // On failure the left-out entries go to stderr, one per line, because they usually explain
        // why no pad could be filled.
        for (const auto& line : result.unmapped)
            std::cerr << "  left out: " << line << "\n";
        return exitFailed;
    }
    nlohmann::ordered_json out;
    out["kit"] = result.kitFile.getFullPathName().toStdString();
    out["pads"] = result.pads;
    out["layers"] = result.layers;
    // Entries that were left out are still reported on success, so a partly mapped kit can be
    // checked from the JSON.
    out["unmapped"] = result.unmapped;
    printJson (out);
    return exitOk;
}

const CommandRegistration registration { { "kit-import", "kit-import FILE --out DIR",
                                           "turn a Hydrogen drumkit.xml or an SFZ file into a MORVA kit folder",
                                           kitImportHelp, kitImportCommand } };
} // namespace
} // namespace qora::cli
