// morva-cli stretch: the BPM SYNC stretcher on a whole file or one slice's playable range.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/SliceRenderer.h"
#include "engine/slicer/StretchPass.h"

#include <iostream>

namespace qora::cli
{
namespace
{
const std::string stretchHelp = std::string (R"(Time-stretches FILE from tempo --from to tempo --to without changing its pitch, exactly as
a BPM SYNC pass stretches a slice: factor = FROM / TO (1 when either is 0 or less), WSOLA with
frames of 2048, hop 512, search ±512, a range of 8192 frames or more cut at its clear attacks so
each lands at its scaled time (two threads share the pieces); factors within 0.002 of 1 copy,
others are clamped to 0.25..4. Without --index the whole file is stretched; with --index I only slice I's playable
range (after cutting the file with --slice). Writes 32-bit float WAV at the file's rate, so
results can be compared sample for sample, and prints
  {"file", "sampleRate", "channels", "inputFrames", "frames", "factor"}
options:
  --from BPM                the loop's tempo (required)
  --to BPM                  the host tempo (required)
  --out OUT.wav             the output file (required; replaced when it exists)
  --index I                 stretch slice I (0-based) instead of the whole file
)") + sliceOptionHelp;

int stretchCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (! parseArgs (args, { "--from", "--to", "--out", "--slice", "--index" }, {}, parsed, error)
        || parsed.positional.size() != 1)
    {
        std::cerr << "morva-cli stretch: " << (error.empty() ? "needs exactly one FILE" : error) << "\n";
        return exitUsage;
    }
    // All three options must be present. A missing one is named in the message and gives exit 2.
    for (const char* required : { "--from", "--to", "--out" })
        if (parsed.options.count (required) == 0)
        {
            std::cerr << "morva-cli stretch: " << required << " is required\n";
            return exitUsage;
        }
    const auto from = parseNumber (parsed.options["--from"]);
    const auto to = parseNumber (parsed.options["--to"]);
    // parseNumber rejects trailing text and non-finite values. Zero or negative tempi pass here
    // and go on to stretchFactor.
    if (! from || ! to)
    {
        std::cerr << "morva-cli stretch: --from and --to need tempi (numbers)\n";
        return exitUsage;
    }
    // --slice alone is refused, since without --index the whole file is stretched and never cut.
    if (parsed.options.count ("--slice") > 0 && parsed.options.count ("--index") == 0)
    {
        std::cerr << "morva-cli stretch: --slice needs --index (the slice to stretch)\n";
        return exitUsage;
    }

    // Whether --index is given decides two things: whether loadLoop cuts the file, and whether a
    // slice range or the whole file is stretched.
    const bool oneSlice = parsed.options.count ("--index") > 0;
    AudioSlicer slicer;
    slicer.setDetectKeyOnLoad (false); // a stretch has no use for the key
    if (const int rc = loadLoop ("stretch", parsed.positional[0], parsed, oneSlice, slicer); rc != exitOk)
        return rc;

    const auto& sample = slicer.getSampleBuffer();
    int start = 0;
    // By default the region is the whole file, from frame 0 over all its samples.
    int length = sample.getNumSamples();
    if (oneSlice)
    {
        int index = 0;
        if (const int rc = sliceIndexArgument ("stretch", parsed, slicer, index); rc != exitOk)
            return rc;
        const auto& s = slicer.getSlices()[(size_t) index];
        start = s.playStart();
        // The playable range runs from playStart to playEnd. For example, a playStart of 1000 and
        // a playEnd of 5410 give start 1000 and length 4410.
        length = s.playEnd() - start;
        if (length <= 0)
        {
            std::cerr << "morva-cli stretch: slice " << index << " has an empty playable range\n";
            return exitFailed;
        }
    }

    // Both tempi go in unchanged, and stretchFactor turns them into the factor that is applied and
    // reported.
    const double factor = stretchFactor (*from, *to);
    const WsolaSettings settings;
    // Two threads share the pieces between attacks (the same result as the plug-in's one worker).
    const auto stretched = stretchRegion (sample, start, length, factor, settings, makeHannWindow (settings.frameSize),
                                          nullptr, 2);

    const auto out = fileArgument (parsed.options["--out"]);
    // Always 32-bit float, regardless of the input format.
    if (! writeWav (out, stretched, slicer.getSampleRate(), 32))
    {
        std::cerr << "morva-cli stretch: cannot write '" << out.getFullPathName() << "'\n";
        return exitFailed;
    }

    nlohmann::ordered_json result;
    result["file"] = out.getFullPathName().toStdString();
    result["sampleRate"] = jsonNumber (slicer.getSampleRate());
    result["channels"] = stretched.getNumChannels();
    // inputFrames is the length of the stretched region, the whole file or one slice, not the
    // file's full length.
    result["inputFrames"] = length;
    result["frames"] = stretched.getNumSamples();
    result["factor"] = jsonNumber (factor);
    printJson (result);
    return exitOk;
}

const CommandRegistration registration { { "stretch",
                                           "stretch FILE --from BPM --to BPM --out OUT.wav [--slice MODE --index I]",
                                           "time-stretch a file or one slice as BPM SYNC does (32-bit float WAV)",
                                           stretchHelp, stretchCommand } };
} // namespace
} // namespace qora::cli
