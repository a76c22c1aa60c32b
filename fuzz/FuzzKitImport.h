#pragma once

// Shared by the two kit-import targets: a kit folder with a few real samples and some traps the
// inputs may name, and the import of every parsed kit written into a fresh folder, with checks
// that nothing outside the kit folder is taken, nothing is written outside the output folder and
// every report line is well-formed text.

#include "FuzzSupport.h"
#include "engine/drums/KitImport.h"
#include "engine/shared/SafePath.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace qora::fuzz
{
namespace fs = std::filesystem;

/** The scratch folder: "kit" (what the inputs name), "outside" (what they must never reach),
    "out" (written for each input, then removed). */
inline const juce::File& importRoot() { return scratchFolder ("import"); }

/**
    The kit folder: kick.wav, snare.wav and samples/hat.wav; inside.wav, a link to kick.wav; and
    traps that must be refused: escape.wav (a link to outside/secret.wav), outside (a link to the
    outside folder) and fifo.wav (a FIFO).
*/
inline const juce::File& importFolder()
{
    static const juce::File folder = [] {
        const auto kit = importRoot().getChildFile ("kit");
        kit.getChildFile ("samples").createDirectory();
        importRoot().getChildFile ("outside").createDirectory();
        juce::AudioBuffer<float> tone (1, 32);
        for (int i = 0; i < 32; ++i)
            tone.setSample (0, i, std::sin ((float) i * 0.3f) * 0.5f);
        for (const char* name : { "kit/kick.wav", "kit/snare.wav", "kit/samples/hat.wav", "outside/secret.wav" })
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (importRoot().getChildFile (name)), 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (tone, 0, 32);
        }
        const fs::path path = kit.getFullPathName().toStdString();
        std::error_code ec;
        fs::create_symlink ("kick.wav", path / "inside.wav", ec);
        fs::create_symlink ("../outside/secret.wav", path / "escape.wav", ec);
        fs::create_symlink ("../outside", path / "outside", ec);
        ::mkfifo ((path / "fifo.wav").c_str(), 0600);
        return kit;
    }();
    return folder;
}

[[noreturn]] inline void fault (const std::string& what)
{
    std::fprintf (stderr, "kit import fault: %s\n", what.c_str());
    std::abort();
}

/** Every path under `root` with its size and kind (links are not followed). */
inline std::map<std::string, std::pair<uintmax_t, int>> listing (const fs::path& root)
{
    std::map<std::string, std::pair<uintmax_t, int>> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator (root, ec); ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
    {
        const auto status = it->symlink_status();
        const auto size = fs::is_regular_file (status) ? it->file_size() : 0;
        entries[it->path().string()] = { size, (int) status.type() };
    }
    return entries;
}

/** A sample the kit takes: a regular file inside the kit folder once every link is resolved. */
inline void checkInside (const fs::path& sample, const char* where)
{
    static const auto kit = fs::canonical (importFolder().getFullPathName().toStdString()).string() + "/";
    std::error_code ec;
    const auto real = fs::canonical (sample, ec).string();
    if (ec || real.rfind (kit, 0) != 0 || ! fs::is_regular_file (real))
        fault (std::string (where) + " names a sample outside the kit folder: '" + sample.string() + "'");
}

/**
    The paths of every "samples" array in a kit.json text. Only those arrays are parsed: a parse
    of the whole document would cost more than the import itself and slow the fuzzing down.
*/
inline std::vector<std::string> writtenSamples (const std::string& text)
{
    static const std::string key = "\"samples\":";
    std::vector<std::string> paths;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (inString)
        {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                inString = false;
            continue;
        }
        if (text.compare (i, key.size(), key) != 0)
        {
            inString = text[i] == '"';
            continue;
        }
        // A key outside any string: its array ends at the first ']' outside a string.
        const auto open = text.find ('[', i + key.size());
        auto end = open;
        for (bool quoted = false; ++end < text.size();)
        {
            if (quoted && text[end] == '\\')
                ++end;
            else if (text[end] == '"')
                quoted = ! quoted;
            else if (! quoted && text[end] == ']')
                break;
        }
        for (const auto& path : nlohmann::json::parse (text.substr (open, end - open + 1)))
            paths.push_back (path.get<std::string>());
        i = end;
    }
    return paths;
}

/** Writes the parsed kit into a fresh output folder and checks what was taken and written. */
inline void writeAndCheck (const kitImport::ImportedKit& kit)
{
    const fs::path root = importRoot().getFullPathName().toStdString();
    const auto out = root / "out";
    static const auto before = [&] {
        importFolder();
        return listing (root);
    }();

    for (const auto& instrument : kit.instruments)
        for (const auto& sample : instrument.samples)
            checkInside (sample.file.getFullPathName().toStdString(), "the parsed kit");

    const auto result = kitImport::writeKit (kit, juce::File (out.string()));
    // What morva-cli prints as JSON: every line must be text a JSON document can hold.
    for (const auto& line : result.unmapped)
        if (! safePath::isWellFormedUtf8 (line.c_str()))
            fault ("a report line that is not UTF-8: " + line);
    if (result.ok)
    {
        if (result.kitFile.getFullPathName().toStdString() != (out / "kit.json").string())
            fault ("kit.json written as '" + result.kitFile.getFullPathName().toStdString() + "'");
        size_t count = 0;
        for (const auto& path : writtenSamples (result.kitFile.loadFileAsString().toStdString()))
        {
            const fs::path written = path;
            checkInside (written.is_absolute() ? written : out / written, "kit.json");
            ++count;
        }
        if (count == 0)
            fault ("kit.json names no sample: the check reads nothing");
    }

    auto after = listing (root);
    const auto written = out.string() + "/";
    for (auto it = after.begin(); it != after.end();)
        it = it->first == out.string() || it->first.rfind (written, 0) == 0 ? after.erase (it) : std::next (it);
    if (after != before)
        fault ("the files beside the output folder changed");
    std::error_code ec;
    fs::remove_all (out, ec);
}
} // namespace qora::fuzz
