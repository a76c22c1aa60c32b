// morva-cli classify: the drum class of whole audio files, each taken as one slice.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/SliceTags.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

namespace qora::cli
{
namespace
{
// Implements the classify command: every path from the command line, followed by those from an
// optional --list file, is opened, decoded up to a frame cap, reduced to SliceFeatures and
// classified. The results are printed together as {"files": [...]}. classifyFile reports a failure
// by putting "error" into that file's own entry, so classifyCommand carries on with the remaining
// files and returns the failure code only after printing them all. One format manager is set up
// and shared by every file.
const std::string classifyHelp = R"(Reads each audio file whole (WAV, AIFF, FLAC, Ogg Vorbis, MP3) and classifies it as the slicer
classifies a slice that spans the file. Prints {"files": [{"file": path, "tag": 0..11,
"class": "Kick", ...}, ...]}; a file that cannot be read gets "error" instead, and the command
then exits with 1 after the others.
options:
  --list FILE               also classify the files named in FILE, one path a line
  --features                add each file's "features": the band levels, zero-crossing rate,
                            attack, RMS and the class model's timbre measures by name
)";

// The cap is counted in frames, not time, so at 44.1 kHz it allows about 261 seconds (11,520,000
// frames).
constexpr int64_t maxFrames = 60 * 192000; // longer files are read up to here

// Timbre measures are keyed by Timbre::name, one key for each index below Timbre::count.
nlohmann::ordered_json featureJson (const SliceFeatures& f)
{
    nlohmann::ordered_json out;
    out["lengthFrames"] = f.lengthFrames;
    out["sampleRate"] = jsonNumber (f.sampleRate);
    out["sub"] = jsonNumber (f.sub);
    out["low"] = jsonNumber (f.low);
    out["mid"] = jsonNumber (f.mid);
    out["highMid"] = jsonNumber (f.highMid);
    out["high"] = jsonNumber (f.high);
    out["zeroCrossingRate"] = jsonNumber (f.zeroCrossingRate);
    out["attackMs"] = jsonNumber (f.attackMs);
    out["rms"] = jsonNumber (f.rms);
    for (int i = 0; i < Timbre::count; ++i)
        out[Timbre::name (i)] = jsonNumber (f.timbre[(size_t) i]);
    return out;
}

nlohmann::ordered_json classifyFile (juce::AudioFormatManager& formats, const std::string& path, bool withFeatures)
{
    nlohmann::ordered_json entry;
    entry["file"] = path;
    const auto file = fileArgument (path);
    // Only regular files, and nothing allocated for a file whose declared size is over the limit.
    std::string why;
    // Checking existsAsFile first keeps directories and missing paths away from the decoder.
    auto reader = file.existsAsFile() ? safeRead::openAudio (formats, file, why, safeRead::maxDecodedSamples, true) : nullptr;
    if (reader == nullptr)
    {
        // The existence check is repeated here to tell a missing file apart from one that the
        // decoder refused.
        entry["error"] = file.existsAsFile() ? "not a readable audio file" : "file not found";
        return entry;
    }
    // A longer file is cut to maxFrames instead of being rejected; the cap is well inside int
    // range, so the cast cannot overflow.
    const auto frames = (int) std::min<int64_t> (reader->lengthInSamples, maxFrames);
    // The buffer gets at least one channel even if the reader reports none.
    const auto channels = (int) std::max<unsigned> (1u, reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, std::max (frames, 0));
    buffer.clear();
    // An empty file skips the read and is classified from a zero-length range.
    if (frames > 0 && ! reader->read (&buffer, 0, frames, 0, true, true))
    {
        entry["error"] = "read failed";
        return entry;
    }
    const auto features = extractFeatures (buffer, 0, frames, reader->sampleRate);
    const auto tag = classify (features);
    entry["tag"] = (int) tag;
    entry["class"] = tagName (tag);
    if (withFeatures)
        entry["features"] = featureJson (features);
    return entry;
}

int classifyCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (! parseArgs (args, { "--list" }, { "--features" }, parsed, error))
    {
        std::cerr << "morva-cli classify: " << error << "\n";
        return exitUsage;
    }
    auto paths = parsed.positional;
    // Paths from the list are added after the positional ones; each line is trimmed and blank
    // lines are skipped.
    if (parsed.has ("--list"))
    {
        const auto list = fileArgument (parsed.options["--list"]);
        // A missing list stops the command before any file is classified.
        if (! list.existsAsFile())
        {
            std::cerr << "morva-cli classify: list not found: " << list.getFullPathName() << "\n";
            return exitFailed;
        }
        juce::StringArray lines;
        list.readLines (lines);
        for (const auto& line : lines)
            if (line.trim().isNotEmpty())
                paths.push_back (line.trim().toStdString());
    }
    // This check comes after the list is merged, so a non-empty --list alone is enough.
    if (paths.empty())
    {
        std::cerr << "morva-cli classify: needs at least one FILE (or --list FILE)\n";
        return exitUsage;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    nlohmann::ordered_json out;
    out["files"] = nlohmann::ordered_json::array();
    bool failed = false;
    for (const auto& path : paths)
    {
        auto entry = classifyFile (formats, path, parsed.has ("--features"));
        // Once one entry has an error, the flag stays set for the whole run.
        failed = failed || entry.contains ("error");
        out["files"].push_back (std::move (entry));
    }
    printJson (out);
    return failed ? exitFailed : exitOk;
}

const CommandRegistration registration { { "classify", "classify FILE... [--list FILE] [--features]",
                                           "the drum class of whole audio files, each as one slice",
                                           classifyHelp, classifyCommand } };
} // namespace
} // namespace qora::cli
