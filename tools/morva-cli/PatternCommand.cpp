// morva-cli pattern: the MIDI OUT chip's pattern file, from a saved project state.

#include "CliCommon.h"
#include "LoadedLoop.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/PatternMidiWriter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>

namespace qora::cli
{
namespace
{
const std::string patternHelp = R"(Reads the "slicer" section of a saved project state (the plug-in's JSON document) and
writes its active sequencer bank as a Standard MIDI File, exactly as dragging the MIDI OUT chip
does: format 1, 96 ticks per quarter note, row i → note 36 + i, one 16th per step (note-on at
step × 24, note-off 22 ticks later), velocity = round(prob × 100). The name is the label with
spaces and dots turned into "_" + "_pattern.mid", numbered (2), (3), ... when taken; existing
files are never overwritten. Prints {"file": path}.
The bank is "banks"[active_bank] ("active_bank" clamped to 0..3), or "patterns" when the
document has no "banks"; a document without either exports an empty bank.
options:
  --label TEXT              the sample-name label (default: the state's slicer file name without
                            extension, in upper case, as the slicer panel shows it)
  --dir DIR                 the folder to write into (default: the temporary folder's
                            QORA_MORVA_midi)
)";

/** Reads one bank ([row][step] step objects) with the state document's rules; throws on bad types. */
PatternBankSnapshot readBank (const nlohmann::json& rows)
{
    // Value-initialised, so rows and steps missing from the document keep their default values.
    PatternBankSnapshot bank {};
    if (! rows.is_array())
        throw std::invalid_argument ("a bank must be an array of rows");
    // Only the first 16 rows and 16 steps are read. A row of 20 steps loses steps 16 to 19, and a
    // shorter row leaves the remaining steps at their defaults.
    for (size_t r = 0; r < std::min<size_t> (rows.size(), 16); ++r)
    {
        const auto& steps = rows[r];
        if (! steps.is_array())
            throw std::invalid_argument ("a pattern row must be an array of steps");
        for (size_t k = 0; k < std::min<size_t> (steps.size(), 16); ++k)
        {
            const auto& j = steps[k];
            if (! j.is_object())
                throw std::invalid_argument ("a step must be an object");
            auto& s = bank[r][k];
            // A missing key takes the default (off, prob 1). A key of the wrong type makes
            // nlohmann's value() throw a type_error, which patternCommand reports as a read
            // failure.
            s.on = j.value ("on", false);
            s.prob = j.value ("prob", 1.0f);
        }
    }
    return bank;
}

int patternCommand (const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (! parseArgs (args, { "--label", "--dir" }, {}, parsed, error) || parsed.positional.size() != 1)
    {
        std::cerr << "morva-cli pattern: " << (error.empty() ? "needs exactly one STATE.json" : error) << "\n";
        return exitUsage;
    }

    const auto stateFile = fileArgument (parsed.positional[0]);
    if (! stateFile.existsAsFile())
    {
        std::cerr << "morva-cli pattern: file not found: " << stateFile.getFullPathName() << "\n";
        return exitFailed;
    }

    // Left empty when the document holds no "slicer", "banks" or "patterns", which the help text
    // calls exporting an empty bank.
    PatternBankSnapshot bank {};
    juce::String label;
    try
    {
        std::string why; // a regular file of at most 16 MiB, nested at most 64 levels
        // This `parsed` is the JSON document and hides the ParsedArgs of the same name only inside
        // the try block. The options are read from the ParsedArgs again after it.
        const auto parsed = safeRead::readJson (stateFile, safeRead::maxStateFileBytes, why);
        if (! parsed.has_value())
            throw std::invalid_argument (why);
        const auto& root = *parsed;
        if (! root.is_object())
            throw std::invalid_argument ("the document is not a JSON object");
        // A document without "slicer" is not an error. It yields an empty bank and an empty label,
        // unless --label is given.
        if (root.contains ("slicer"))
        {
            const auto& s = root["slicer"];
            if (! s.is_object())
                throw std::invalid_argument ("\"slicer\" is not an object");
            if (s.contains ("banks"))
            {
                const auto& banks = s["banks"];
                if (! banks.is_array())
                    throw std::invalid_argument ("\"banks\" is not an array");
                // value() throws when "active_bank" is not a number. Otherwise it is clamped: 7
                // becomes 3, and if "banks" holds only 2 entries, index 3 is past its end and the
                // bank stays empty.
                const int active = std::clamp (s.value ("active_bank", 0), 0, 3);
                if ((size_t) active < banks.size())
                    bank = readBank (banks[(size_t) active]);
            }
            else if (s.contains ("patterns"))
            {
                // "patterns" is only read when "banks" is absent.
                bank = readBank (s["patterns"]);
            }
            const auto path = s.value ("file", std::string());
            if (! path.empty())
                label = juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.c_str()))
                            .getFileNameWithoutExtension()
                            .toUpperCase();
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "morva-cli pattern: cannot read '" << stateFile.getFileName() << "': " << e.what() << "\n";
        return exitFailed;
    }

    // --label replaces the label taken from the state, even when the given text is empty.
    if (parsed.options.count ("--label") > 0)
        label = juce::String::fromUTF8 (parsed.options["--label"].c_str());
    const auto folder = parsed.options.count ("--dir") > 0 ? fileArgument (parsed.options["--dir"]) : patternMidiFolder();

    const auto written = writePatternMidiFile (bank, label, folder);
    // writePatternMidiFile reports failure as a default-constructed File.
    if (written == juce::File())
    {
        std::cerr << "morva-cli pattern: cannot write into '" << folder.getFullPathName() << "'\n";
        return exitFailed;
    }
    printJson ({ { "file", written.getFullPathName().toStdString() } });
    return exitOk;
}

const CommandRegistration registration { { "pattern", "pattern STATE.json [--label TEXT] [--dir DIR]",
                                           "write the active sequencer bank of a saved state as a MIDI file",
                                           patternHelp, patternCommand } };
} // namespace
} // namespace qora::cli
