/*
 * Imports a Hydrogen drumkit.xml or an SFZ file as a kit.json whose samples point at the original
 * files. `parse` chooses the parser by file extension and records the source. `finish` logs a
 * parse error, or else calls `writeKit` and logs what was left out. `writeKit` assigns instruments
 * to pads with `mapToPads` and fills each pad from its instrument, clamped and sorted. It then
 * builds the document with `kitDocument` and writes it in one step. `LeftOut` gathers the report
 * lines with duplicates removed, and `importIntoLibrary` chooses the target folder before the same
 * `finish` runs.
 */
#include "KitImport.h"
#include "engine/shared/ProductPlaces.h"

#include "HydrogenKitImporter.h"
#include "KitDocument.h"
#include "KitScanner.h"
#include "SfzImporter.h"
#include "engine/shared/SafeFileWrite.h"
#include "engine/shared/SafePath.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

namespace qora::kitImport
{
namespace
{
    bool hasSample (const ImportedInstrument& instrument) { return ! instrument.samples.empty(); }

    std::string describe (const ImportedInstrument& instrument)
    {
        return instrument.name.empty() ? std::string ("(unnamed)") : instrument.name;
    }

    // A NaN or infinite value from the source takes the default before the value is clamped to its
    // range.
    float finiteOr (float value, float fallback) { return std::isfinite (value) ? value : fallback; }

    // The same text is written into a kit's "description" and compared in `importIntoLibrary` to
    // recognise an earlier import of this file, so both uses must stay identical.
    std::string importedFromText (const juce::File& source) { return "Imported from '" + source.getFullPathName().toStdString() + "'"; }

    /** `folder` with its symbolic links resolved (itself when that fails or is not UTF-8). */
    juce::File resolvedFolder (const juce::File& folder)
    {
        std::error_code ec;
        // `canonical` fails for a path that does not exist, which is why `writeKit` calls this
        // only after creating the folder.
        const auto real = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec).string();
        return ec || ! safePath::isWellFormedUtf8 (real.c_str()) ? folder : juce::File (juce::String::fromUTF8 (real.c_str()));
    }

    ImportedKit parse (const juce::File& source)
    {
        ImportedKit kit;
        if (source.hasFileExtension (".sfz"))
            kit = parseSfz (source);
        else if (source.hasFileExtension (".xml"))
            kit = parseHydrogenKit (source);
        else
            kit.error = "not a Hydrogen drumkit.xml or an SFZ file";
        // The source is set even on an error, so the kit always names the file it came from.
        kit.source = source;
        return kit;
    }

    ImportResult finish (const juce::File& source, const ImportedKit& kit, const juce::File& folder)
    {
        // On a parse error nothing is written and the folder is not created.
        if (! kit.error.empty())
        {
            ImportResult failed;
            failed.error = kit.error;
            spdlog::error ("KitImport: cannot import '{}': {}", source.getFullPathName().toStdString(), kit.error);
            return failed;
        }
        auto result = writeKit (kit, folder);
        if (! result.ok)
            spdlog::error ("KitImport: cannot import '{}': {}", source.getFullPathName().toStdString(), result.error);
        for (const auto& line : result.unmapped)
            spdlog::warn ("KitImport: not imported from '{}': {}", source.getFileName().toStdString(), line);
        return result;
    }
} // namespace

std::array<int, DrumKit::numPads> mapToPads (const std::vector<ImportedInstrument>& instruments,
                                             std::array<int, DrumKit::numPads>& notes, std::vector<std::string>& unmapped)
{
    std::array<int, DrumKit::numPads> padOf {};
    padOf.fill (-1);
    notes.fill (-1);
    std::vector<bool> placed (instruments.size(), false);

    // General MIDI drum notes onto the pads that answer them by default.
    for (size_t i = 0; i < instruments.size(); ++i)
    {
        if (! hasSample (instruments[i]))
            continue;
        // Only the first instrument with a sample and a given note takes the pad whose default
        // answers it. E.g. with two instruments on note 36, the second waits for the next pass and
        // lands on a free pad.
        for (int pad = 0; pad < DrumKit::numPads; ++pad)
            if (padOf[(size_t) pad] < 0 && DrumKit::defaultPads[(size_t) pad].note == instruments[i].midiNote)
            {
                padOf[(size_t) pad] = (int) i;
                notes[(size_t) pad] = instruments[i].midiNote;
                placed[i] = true;
                break;
            }
    }

    auto noteTaken = [&notes] (int note) { return std::find (notes.begin(), notes.end(), note) != notes.end(); };

    // The rest in order onto the free pads.
    for (size_t i = 0; i < instruments.size(); ++i)
    {
        if (placed[i])
            continue;
        if (! hasSample (instruments[i]))
        {
            // An instrument whose samples were all refused was already reported by name, so it
            // gets no second line here.
            if (instruments[i].samplesLeftOut == 0) // else its samples were reported by name
                unmapped.push_back (describe (instruments[i]) + ": no sample");
            continue;
        }
        // The lowest-numbered pad still at -1 is used, so the leftover instruments fill pads in
        // order.
        const auto free = std::find (padOf.begin(), padOf.end(), -1);
        if (free == padOf.end())
        {
            unmapped.push_back (describe (instruments[i]) + ": no free pad (note "
                                + std::to_string (instruments[i].midiNote) + ")");
            continue;
        }
        const auto pad = (size_t) (free - padOf.begin());
        *free = (int) i;
        const int own = instruments[i].midiNote;
        // A note outside 0..127, or one already in use, is replaced by the pad's own default note.
        notes[pad] = own >= 0 && own <= 127 && ! noteTaken (own) ? own : DrumKit::defaultPads[pad].note;
        placed[i] = true;
    }

    // A default note given to a pad above may be the own note of a later pad: keep notes unique.
    for (size_t pad = 0; pad < notes.size(); ++pad)
        for (size_t other = 0; other < pad; ++other)
            if (notes[pad] >= 0 && notes[pad] == notes[other])
            {
                // Each later duplicate takes the lowest note from 0 to 127 that no pad uses yet.
                // E.g. pads 3 and 9 both on 38 leave pad 3 on 38 and move pad 9 to 0 when 0 is
                // free.
                for (int candidate = 0; candidate < 128; ++candidate)
                    if (! noteTaken (candidate))
                    {
                        notes[pad] = candidate;
                        break;
                    }
            }
    return padOf;
}

ImportResult writeKit (const ImportedKit& kit, const juce::File& folder)
{
    using json = nlohmann::json;
    ImportResult result;
    // A copy of the parser's lines, so the mapping and overflow lines are appended after them and
    // the kit itself is not changed.
    auto leftOut = kit.unmapped;
    try
    {
        std::array<int, DrumKit::numPads> notes {};
        std::vector<std::string> mapping;
        const auto padOf = mapToPads (kit.instruments, notes, mapping);
        for (auto& line : mapping)
            leftOut.add (std::move (line));

        // A kit that fills no pad is refused before the folder is created; the error quotes the
        // first reason and adds ", ..." when there are more.
        if (std::all_of (padOf.begin(), padOf.end(), [] (int index) { return index < 0; }))
        {
            result.error = "no pad could be filled";
            if (const auto lines = leftOut.lines(); ! lines.empty())
                result.error += " (" + lines.front() + (lines.size() > 1 ? ", ..." : "") + ")";
            result.unmapped = leftOut.lines();
            return result;
        }
        // `createDirectory` also succeeds when the folder exists; `isDirectory` catches a plain
        // file at that path.
        if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        {
            result.error = "cannot create the folder '" + folder.getFullPathName().toStdString() + "'";
            result.unmapped = leftOut.lines();
            return result;
        }
        // Samples inside the kit folder are written relative to it, as it may move on its own.
        // They were found with links resolved, so the folder is compared the same way.
        const auto base = resolvedFolder (folder);

        json pads = json::array();
        for (int pad = 0; pad < DrumKit::numPads; ++pad)
        {
            // Pads without an instrument keep their default parameters, so all pads are written to
            // the document.
            auto params = DrumKit::defaultParams (pad);
            std::vector<std::string> paths;
            std::vector<VelocityRange> layers;
            const int index = padOf[(size_t) pad];
            int chokeGroup = 0;
            if (index >= 0)
            {
                const auto& instrument = kit.instruments[(size_t) index];
                if (! instrument.name.empty())
                    params.name = instrument.name;
                params.midiNote = notes[(size_t) pad];
                params.volume = juce::jlimit (0.0f, 1.0f, finiteOr (instrument.volume, 1.0f));
                params.pan = juce::jlimit (-1.0f, 1.0f, finiteOr (instrument.pan, 0.0f));
                params.tune = juce::jlimit (-24.0f, 24.0f, finiteOr (instrument.tune, 0.0f));
                params.rrMode = instrument.rrMode;
                // Choke groups are clamped to 0..8, and 0 means none, so the key is added below
                // only for a real group.
                chokeGroup = juce::jlimit (0, 8, instrument.chokeGroup);

                // Round robin runs in slot order within a layer: order by layer, then position.
                auto samples = instrument.samples;
                // The stable sort keeps samples with equal (lower velocity, position) in source
                // order. E.g. (1,2), (1,1), (64,0) become (1,1), (1,2), (64,0).
                std::stable_sort (samples.begin(), samples.end(), [] (const ImportedSample& a, const ImportedSample& b) {
                    return std::make_pair (a.layer.lo, a.order) < std::make_pair (b.layer.lo, b.order);
                });
                for (const auto& sample : samples)
                {
                    // The loop keeps going past the limit so that each surplus sample is reported
                    // by name.
                    if ((int) paths.size() >= DrumPad::maxVariations)
                    {
                        leftOut.add (describe (instrument) + ": more than " + std::to_string (DrumPad::maxVariations)
                                     + " samples, '" + sample.file.getFileName().toStdString() + "' left out");
                        continue;
                    }
                    // A sample inside the resolved kit folder is stored relative to it; any other
                    // sample keeps its full path.
                    paths.push_back ((sample.file.isAChildOf (base) ? sample.file.getRelativePathFrom (base)
                                                                    : sample.file.getFullPathName())
                                         .toStdString());
                    layers.push_back (sample.layer);
                }
                ++result.pads;
                // Only set ranges are counted, and a range shared by several samples of the pad
                // counts once.
                std::vector<VelocityRange> distinct;
                for (const auto& l : layers)
                    if (l.isSet() && std::find (distinct.begin(), distinct.end(), l) == distinct.end())
                        distinct.push_back (l);
                result.layers += (int) distinct.size();
            }
            auto entry = kitDocument::padToJson (pad, params, paths, layers);
            if (chokeGroup > 0)
                entry["chokeGroup"] = chokeGroup;
            pads.push_back (std::move (entry));
        }

        json doc = json::object();
        // A kit without a name takes the folder's name.
        doc["name"] = kit.name.empty() ? folder.getFileName().toStdString() : kit.name;
        doc["author"] = kit.author;
        doc["version"] = "1.0";
        // A kit with no source file, such as one passed straight to `writeKit`, gets an empty
        // description.
        doc["description"] = kit.source == juce::File() ? std::string() : importedFromText (kit.source);
        doc["pads"] = std::move (pads);

        // The left-out lines are stored before writing, so they are also returned when the write
        // fails.
        result.unmapped = leftOut.lines();
        const auto kitJson = folder.getChildFile ("kit.json");
        if (! writeTextSafely (kitJson, kitDocument::toText (doc)))
        {
            result.error = "cannot write '" + kitJson.getFullPathName().toStdString() + "'";
            return result;
        }
        result.kitFile = kitJson;
        result.ok = true;
        spdlog::info ("KitImport: wrote '{}' ({} pads, {} layers, {} unmapped)", kitJson.getFullPathName().toStdString(),
                      result.pads, result.layers, result.unmapped.size());
    }
    catch (const std::exception& e)
    {
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

juce::String textFromBytes (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    // The length is capped at the largest int because the JUCE calls take an int length; bytes
    // past that are not read.
    const auto length = (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max());
    if (safePath::isWellFormedUtf8 (data, (size_t) length)) // JUCE's own check lets overlong forms through
        return juce::String::fromUTF8 (data, length);
    // Latin-1: each byte is its own code point, encoded in one pass (0 bytes are dropped).
    std::string utf8;
    // Each Latin-1 byte takes at most two UTF-8 bytes, so this reserve covers the whole result.
    utf8.reserve ((size_t) length * 2);
    for (int i = 0; i < length; ++i)
    {
        const auto byte = (uint8_t) data[i];
        if (byte == 0)
            continue;
        if (byte < 0x80)
            utf8 += (char) byte;
        else
        {
            // A byte from 0x80 up becomes a two-byte sequence, e.g. 0xE9 gives 0xC3 0xA9.
            utf8 += (char) (0xc0 | (byte >> 6));
            utf8 += (char) (0x80 | (byte & 0x3f));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

std::string shortened (const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    auto cut = maxBytes;
    // `text[cut]` is in range because `cut` starts below the length. Stepping back over
    // continuation bytes ends on a lead byte, so a sequence cut in half is dropped whole. E.g.
    // "aé" (61 C3 A9) cut to 2 bytes gives "a".
    while (cut > 0 && ((uint8_t) text[cut] & 0xc0) == 0x80)
        --cut; // never inside a UTF-8 sequence
    return text.substr (0, cut);
}

void LeftOut::add (std::string line)
{
    // Once the list is full, lines are no longer stored and a line not already listed only adds to
    // the count.
    if (list.size() >= maxLines)
    {
        if (seen.count (line) == 0)
            ++notListed;
        return;
    }
    // A line is listed only the first time it arrives, so a repeated reason appears once.
    if (seen.insert (line).second)
        list.push_back (std::move (line));
}

std::vector<std::string> LeftOut::lines() const
{
    auto all = list;
    // The summary is an extra line, so the result can hold `maxLines` plus one lines.
    if (notListed > 0)
        all.push_back ("... and " + std::to_string (notListed) + " more lines like these, not listed");
    return all;
}

bool isImportable (const juce::File& file)
{
    return file.hasFileExtension (".xml") || file.hasFileExtension (".sfz"); // Hydrogen names its file drumkit.xml
}

ImportResult importKit (const juce::File& source, const juce::File& folder)
{
    return finish (source, parse (source), folder);
}

ImportResult importIntoLibrary (const juce::File& source)
{
    const auto kit = parse (source);
    const auto library = product::kitLibrary();
    // The kit's name becomes a legal file name, and leading dots are stripped so the folder is
    // neither hidden nor "." or "..".
    auto name = juce::File::createLegalFileName (juce::String::fromUTF8 (kit.name.c_str())).trim();
    while (name.startsWithChar ('.'))
        name = name.substring (1);
    if (name.isEmpty())
        name = source.getParentDirectory().getFileName().isNotEmpty() ? source.getParentDirectory().getFileName() : "Imported Kit";

    juce::File folder;
    // Up to 999 candidates are tried: "<name>", "<name> (2)", and so on. The first is taken that
    // does not exist or whose kit.json has this source's import description.
    for (int n = 1; n < 1000 && folder == juce::File(); ++n)
    {
        const auto candidate = library.getChildFile (n == 1 ? name : name + " (" + juce::String (n) + ")");
        if (! candidate.exists())
            folder = candidate;
        else if (const auto header = candidate.getChildFile ("kit.json").existsAsFile() ? KitScanner::readHeader (candidate.getChildFile ("kit.json"))
                                                                                       : std::nullopt;
                 header.has_value() && header->description == importedFromText (source))
            folder = candidate; // this file's earlier import: written again
    }
    // When every candidate is taken by another kit, nothing is written.
    if (folder == juce::File())
    {
        ImportResult failed;
        failed.error = "no free folder for '" + name.toStdString() + "' in '" + library.getFullPathName().toStdString() + "'";
        return failed;
    }
    // A parse error still goes through `finish`, which reports it without writing to the chosen
    // folder.
    return finish (source, kit, folder);
}
} // namespace qora::kitImport
