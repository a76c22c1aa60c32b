// morva-cli kit-import: a Hydrogen drumkit or an SFZ file turned into a MORVA kit folder.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/drums/KitImport.h"

#include <juce_core/juce_core.h>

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
Prints {"kit": path of kit.json, "pads": pads filled, "layers": velocity layers over all pads,
"unmapped": [everything that was left out, one line each]}.
options:
  --out DIR                 the kit folder to write (created when missing)
)";

int kitImportCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (! parseArgs (args, { "--out" }, {}, parsed, error) || parsed.positional.size() != 1 || ! parsed.has ("--out"))
    {
        std::cerr << "morva-cli kit-import: " << (error.empty() ? "needs one FILE and --out DIR" : error) << "\n";
        return exitUsage;
    }
    const auto source = fileArgument (parsed.positional[0]);
    if (! source.existsAsFile())
    {
        std::cerr << "morva-cli kit-import: file not found: " << source.getFullPathName() << "\n";
        return exitFailed;
    }
    const auto result = kitImport::importKit (source, fileArgument (parsed.options["--out"]));
    if (! result.ok)
    {
        std::cerr << "morva-cli kit-import: cannot import '" << source.getFileName() << "': " << result.error << "\n";
        return exitFailed;
    }
    nlohmann::ordered_json out;
    out["kit"] = result.kitFile.getFullPathName().toStdString();
    out["pads"] = result.pads;
    out["layers"] = result.layers;
    out["unmapped"] = result.unmapped;
    printJson (out);
    return exitOk;
}

const CommandRegistration registration { { "kit-import", "kit-import FILE --out DIR",
                                           "turn a Hydrogen drumkit.xml or an SFZ file into a MORVA kit folder",
                                           kitImportHelp, kitImportCommand } };
} // namespace
} // namespace qora::cli
