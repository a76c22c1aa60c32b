// morva-cli render-slice: the renderer that feeds drum pads, with any slice parameters.

#include "CliCommon.h"
#include "LoadedLoop.h"
#include "SliceParamsJson.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceRenderer.h"

#include <iostream>

namespace qora::cli
{
namespace
{
// The shared --slice help is appended after the command's own options.
const std::string renderHelp = std::string (R"(Loads FILE, cuts it into slices and renders slice I with its parameters exactly as a slice
dropped on a drum pad is rendered: trims, reverse, transposition by resampling, linear fades,
forced decay, volume and (for stereo samples) constant-power pan. Writes a WAV at the file's
rate with the file's channel count (16-bit like the pad's file, or 32-bit float) and prints
  {"file", "sampleRate", "channels", "frames", "bits"}
options:
  --index I                 the slice to render (0-based, required)
  --params JSON             slice parameters as a JSON object with the keys of the project
                            state: "volume", "pan", "tune", "start_trim", "end_trim", "reverse",
                            "fade_in", "fade_out", "gate", "decay" (and "tag", ignored); absent
                            keys take their defaults
  --out OUT.wav             the output file (required; replaced when it exists)
  --bits 16|32              sample format (default 16)
)") + sliceOptionHelp;

int renderSliceCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // --index is also required but checked later, so that its message names it. Here only one FILE
    // and --out are checked.
    if (! parseArgs (args, { "--slice", "--index", "--params", "--out", "--bits" }, {}, parsed, error)
        || parsed.positional.size() != 1 || parsed.options.count ("--out") == 0)
    {
        std::cerr << "morva-cli render-slice: " << (error.empty() ? "needs exactly one FILE and --out OUT.wav" : error)
                  << "\n";
        return exitUsage;
    }
    SliceParams params;
    // --params is checked before any audio is loaded, so a bad JSON object is a usage error (2)
    // without reading the file.
    if (parsed.options.count ("--params") > 0 && ! paramsFromJson (parsed.options["--params"], params, error))
    {
        std::cerr << "morva-cli render-slice: " << error << "\n";
        return exitUsage;
    }
    int bits = 16;
    if (parsed.options.count ("--bits") > 0)
    {
        const auto b = parseInteger (parsed.options["--bits"]);
        // Only 16 and 32 are accepted. Any other whole number, or text that is not one, is a usage
        // error.
        if (! b || (*b != 16 && *b != 32))
        {
            std::cerr << "morva-cli render-slice: --bits must be 16 or 32\n";
            return exitUsage;
        }
        bits = (int) *b;
    }
    // Checked before loading so a missing --index costs no file read. sliceIndexArgument later
    // checks its value and range once the slices exist.
    if (parsed.options.count ("--index") == 0)
    {
        std::cerr << "morva-cli render-slice: --index is required\n";
        return exitUsage;
    }

    AudioSlicer slicer;
    if (const int rc = loadLoop ("render-slice", parsed.positional[0], parsed, true, slicer); rc != exitOk)
        return rc;
    int index = 0;
    if (const int rc = sliceIndexArgument ("render-slice", parsed, slicer, index); rc != exitOk)
        return rc;
    // The parameters are stored on the chosen slice in the slicer, so the slice passed to
    // renderSlice below carries them.
    slicer.setSliceParams (index, params);

    // Starts with no channels or samples and is filled by renderSlice.
    juce::AudioBuffer<float> rendered (0, 0);
    renderSlice (slicer.getSampleBuffer(), slicer.getSampleRate(), slicer.getSlices()[(size_t) index], rendered);
    // A render with zero samples means the slice's trims leave nothing to play, and that is
    // reported as a failure of the input.
    if (rendered.getNumSamples() == 0)
    {
        std::cerr << "morva-cli render-slice: slice " << index << " has an empty playable range\n";
        return exitFailed;
    }

    const auto out = fileArgument (parsed.options["--out"]);
    // The sample rate is the loaded file's. The channel count comes from the rendered buffer.
    if (! writeWav (out, rendered, slicer.getSampleRate(), bits))
    {
        std::cerr << "morva-cli render-slice: cannot write '" << out.getFullPathName() << "'\n";
        return exitFailed;
    }
    nlohmann::ordered_json result;
    result["file"] = out.getFullPathName().toStdString();
    // jsonNumber gives null for a non-finite rate, since JSON has no NaN.
    result["sampleRate"] = jsonNumber (slicer.getSampleRate());
    result["channels"] = rendered.getNumChannels();
    result["frames"] = rendered.getNumSamples();
    result["bits"] = bits;
    printJson (result);
    return exitOk;
}

const CommandRegistration registration { { "render-slice",
                                           "render-slice FILE [--slice MODE] --index I [--params JSON] --out OUT.wav",
                                           "render one slice with its parameters, as for a drum pad", renderHelp,
                                           renderSliceCommand } };
} // namespace
} // namespace qora::cli
