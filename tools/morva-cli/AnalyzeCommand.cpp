// morva-cli analyze: everything the slicer learns about a file, as one JSON object.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceTags.h"
#include "engine/slicer/TempoDetector.h"

#include <iostream>

namespace qora::cli
{
namespace
{
// Implements the analyze command: it checks FILE and the --slice, --bpm and --onsets-only options,
// loads the file into an AudioSlicer through loadLoop, and prints what was found as one ordered
// JSON object on stdout. The onset detection function computed by the load is fetched once and
// reused for onset picking, tempo estimation and groove extraction. With --onsets-only, key
// detection is switched off before loading, and the command returns as soon as the onsets are
// written. The namespace-scope registration at the end adds the command to the shared table.
const std::string analyzeHelp = std::string (R"(Loads FILE exactly as the slicer does (WAV, AIFF, FLAC, MP3; at most 100 MB) and prints
one JSON object:
  file, sampleRate, channels, frames
  tempo     {bpm, confidence, reliable}          tempo detection (60..200 BPM)
  key       {index, minor, confidence, name}     key detection; index -1 and name "?" = none
  onsets    [frame, ...]                         the TRANSIENT detector (sensitivity 1.0, 80 ms):
                                                 where each attack starts
  onsetSeconds [seconds, ...]                    the same onsets in seconds
  slices    [{index, name, start, end, rms, tag, tagName}, ...]
  groove    {offsets [16], stepsWithOnsets, meanAbsDeviation}
With --onsets-only only file, sampleRate, channels, frames, onsets and onsetSeconds are printed
(no key, tempo, slices or groove are computed).
A missing, unsupported, empty or oversized file exits with 1 and the slicer's message on stderr.

options:
)") + sliceOptionHelp + R"(  --bpm BPM                 tempo of the groove grid; default: the detected tempo when it
                            is reliable, else 120
  --onsets-only             only the onsets (the fast path)
)";

int analyze (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // A parse error is reported as parseArgs worded it; if parsing succeeded, the only other
    // failure is a positional count other than one, such as two file names.
    if (! parseArgs (args, { "--slice", "--bpm" }, { "--onsets-only" }, parsed, error) || parsed.positional.size() != 1)
    {
        std::cerr << "morva-cli analyze: " << (error.empty() ? "needs exactly one FILE" : error) << "\n";
        return exitUsage;
    }

    // Set only by --bpm, and then it replaces the tempo of the groove grid alone; the reported
    // tempo is still the detected one.
    std::optional<double> gridBpm;
    if (parsed.options.count ("--bpm") > 0)
    {
        gridBpm = parseNumber (parsed.options["--bpm"]);
        // parseNumber rejects text that is not a number or not finite, so "0", "-90" and "fast"
        // all end with the usage code.
        if (! gridBpm || *gridBpm <= 0.0)
        {
            std::cerr << "morva-cli analyze: --bpm needs a tempo above 0\n";
            return exitUsage;
        }
    }

    const bool onsetsOnly = parsed.flags.count ("--onsets-only") > 0;
    AudioSlicer slicer;
    // Set before loadLoop so that the fast path skips key detection, which loadLoop does at load
    // time.
    slicer.setDetectKeyOnLoad (! onsetsOnly);
    // Any result other than exitOk is passed on unchanged as the exit code.
    if (const int rc = loadLoop ("analyze", parsed.positional[0], parsed, ! onsetsOnly, slicer); rc != exitOk)
        return rc;
    const auto file = slicer.getFile();
    const auto& buffer = slicer.getSampleBuffer();
    const double rate = slicer.getSampleRate();

    // Every analysis picks its onsets from the one detection function the load computed.
    const auto& onsetFunction = slicer.getOnsetFunction();
    // The onsets use fixed settings (sensitivity 1.0 and the transient minimum gap), so --slice
    // never changes them.
    const auto onsets = pickOnsets (onsetFunction, rate, 1.0f, AudioSlicer::transientMinGapMs);
    auto onsetSeconds = nlohmann::ordered_json::array();
    for (const auto o : onsets)
        onsetSeconds.push_back (jsonNumber ((double) o / rate));

    nlohmann::ordered_json out;
    out["file"] = file.getFullPathName().toStdString();
    out["sampleRate"] = jsonNumber (rate);
    out["channels"] = buffer.getNumChannels();
    out["frames"] = buffer.getNumSamples();
    if (onsetsOnly)
    {
        out["onsets"] = onsets;
        out["onsetSeconds"] = std::move (onsetSeconds);
        printJson (out);
        return exitOk;
    }

    const auto tempo = estimateTempo (onsetFunction, rate, 60.0, 200.0);
    const auto key = slicer.getKey();
    // --bpm wins; otherwise the detected tempo is used if it is reliable, else 120. For example,
    // an unreliable 96 BPM with no --bpm gives a 120 BPM grid.
    const double grooveBpm = gridBpm ? *gridBpm : (tempo.reliable ? tempo.bpm : 120.0);
    const auto groove = extractGroove (onsetFunction, rate, grooveBpm);

    out["tempo"] = { { "bpm", jsonNumber (tempo.bpm) },
                     { "confidence", jsonNumber (tempo.confidence) },
                     { "reliable", tempo.reliable } };
    out["key"] = { { "index", key.keyIndex },
                   { "minor", key.minor },
                   { "confidence", jsonNumber (key.confidence) },
                   { "name", keyName (key) } };
    out["onsets"] = onsets;
    out["onsetSeconds"] = std::move (onsetSeconds);

    auto slices = nlohmann::ordered_json::array();
    int index = 0;
    for (const auto& s : slicer.getSlices())
        slices.push_back ({ { "index", index++ },
                            { "name", s.name },
                            { "start", s.start },
                            { "end", s.end },
                            { "rms", jsonNumber (s.rms) },
                            { "tag", (int) s.tag },
                            { "tagName", tagName (s.tag) } });
    out["slices"] = std::move (slices);

    auto offsets = nlohmann::ordered_json::array();
    // Each offset goes through jsonNumber, so a non-finite offset is written as null.
    for (const auto o : groove.offsets)
        offsets.push_back (jsonNumber (o));
    out["groove"] = { { "offsets", std::move (offsets) },
                      { "stepsWithOnsets", groove.stepsWithOnsets },
                      { "meanAbsDeviation", jsonNumber (groove.meanAbsDeviation) } };

    printJson (out);
    return exitOk;
}

const CommandRegistration registration { { "analyze", "analyze FILE [--slice MODE] [--bpm BPM] [--onsets-only]",
                                           "tempo, key, onsets, tagged slices and groove of an audio file",
                                           analyzeHelp, analyze } };
} // namespace
} // namespace qora::cli
