// morva-cli export: the slice export of the waveform's "Export slices to folder..." entry.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceRenderer.h"

#include <iostream>

namespace qora::cli
{
namespace
{
// The shared --slice help is spliced in between "options:" and the --out line, so the slice modes
// are listed first among this command's options.
const std::string exportHelp = std::string (R"(Loads FILE, cuts it into slices and writes the raw playable range of every slice (its trims
only, no other slice parameter) as 16-bit WAV files slice_01.wav, slice_02.wav, ... into DIR
(created when missing; files of those names are replaced). Prints
  {"written": n, "files": [path, ...]}
options:
)") + sliceOptionHelp + R"(  --out DIR                 the destination folder (required)
)";

int exportCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // Exactly one FILE and a value for --out are both required. When parseArgs itself succeeded,
    // `error` is still empty and the generic message below is used instead.
    if (! parseArgs (args, { "--slice", "--out" }, {}, parsed, error) || parsed.positional.size() != 1
        || parsed.options.count ("--out") == 0)
    {
        std::cerr << "morva-cli export: " << (error.empty() ? "needs exactly one FILE and --out DIR" : error) << "\n";
        return exitUsage;
    }

    AudioSlicer slicer;
    // With `slice` set, loadLoop cuts the file with the --slice mode, or auto:8 when --slice is
    // absent. Its usage or failure code is passed straight through as this command's exit status.
    if (const int rc = loadLoop ("export", parsed.positional[0], parsed, true, slicer); rc != exitOk)
        return rc;

    const auto folder = fileArgument (parsed.options["--out"]);
    // An existing regular file at the --out path is refused before anything is written.
    if (folder.existsAsFile())
    {
        std::cerr << "morva-cli export: '" << folder.getFullPathName() << "' is a file, not a folder\n";
        return exitFailed;
    }
    std::vector<juce::File> written;
    const int n = exportSlices (slicer.getSampleBuffer(), slicer.getSampleRate(), slicer.getSlices(), folder, &written);
    // The directory check comes after exportSlices, so a folder that was missing has had its
    // chance to be created. If it is still not a directory, creating it failed.
    if (! folder.isDirectory())
    {
        std::cerr << "morva-cli export: cannot create '" << folder.getFullPathName() << "'\n";
        return exitFailed;
    }

    auto files = nlohmann::ordered_json::array();
    for (const auto& f : written)
        files.push_back (f.getFullPathName().toStdString());
    nlohmann::ordered_json out;
    out["written"] = n;
    out["files"] = std::move (files);
    // The JSON is printed before the count check, so the files that were written are listed even
    // when the exit status ends up 1.
    printJson (out);

    int playable = 0;
    for (const auto& s : slicer.getSlices())
        playable += s.isPlayable() ? 1 : 0;
    // Only playable slices count as expected output. For example, with 8 slices of which 6 are
    // playable and 5 written, this prints "1 slice(s) could not be written" and returns 1.
    if (n < playable)
    {
        std::cerr << "morva-cli export: " << (playable - n) << " slice(s) could not be written\n";
        return exitFailed;
    }
    return exitOk;
}

const CommandRegistration registration { { "export", "export FILE [--slice MODE] --out DIR",
                                           "write every slice of an audio file as a 16-bit WAV file", exportHelp,
                                           exportCommand } };
} // namespace
} // namespace qora::cli
