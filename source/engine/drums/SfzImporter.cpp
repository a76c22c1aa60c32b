#include "SfzImporter.h"

#include "engine/shared/SafeFileReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace qora::kitImport
{
namespace
{
    using Opcodes = std::map<std::string, std::string>;

    constexpr size_t maxRegions = 16384;

    const std::set<std::string>& knownOpcodes()
    {
        static const std::set<std::string> known {
            "sample",   "default_path", "note_offset", "octave_offset", "key",         "lokey",        "hikey",
            "pitch_keycenter", "pitch_keytrack", "lovel", "hivel", "seq_length", "seq_position", "lorand", "hirand",
            "volume",   "pan",          "tune",        "transpose",     "group",       "off_by",       "off_mode",
            "group_label", "region_label", "master_label", "global_label",
        };
        return known;
    }

    /** Text without // and block comments (a block never closed runs to the end). */
    juce::String stripComments (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8());
        auto p = text.getCharPointer();
        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (c == '/' && *p == '/')
            {
                while (! p.isEmpty() && *p != '\n')
                    ++p;
                continue;
            }
            if (c == '/' && *p == '*')
            {
                ++p;
                while (! p.isEmpty() && ! (*p == '*' && p[1] == '/'))
                    ++p;
                if (! p.isEmpty())
                {
                    ++p;
                    ++p;
                }
                out << ' ';
                continue;
            }
            out << juce::String::charToString (c);
        }
        return out;
    }

    /** A MIDI note from a number or a name ("c4" = 60, "f#3", "eb2"); -1000 when neither. */
    int parseNote (const std::string& value, int offset)
    {
        const auto v = juce::String (value).trim().toLowerCase();
        if (v.isEmpty())
            return -1000;
        if (v.containsOnly ("-0123456789"))
            return v.length() <= 6 ? v.getIntValue() + offset : -1000;
        static const int semis[] { 9, 11, 0, 2, 4, 5, 7 }; // a b c d e f g
        const auto letter = v[0];
        if (letter < 'a' || letter > 'g')
            return -1000;
        int note = semis[letter - 'a'];
        int i = 1;
        if (v[i] == '#')
        {
            ++note;
            ++i;
        }
        else if (v[i] == 'b' && v.length() > 2)
        {
            --note;
            ++i;
        }
        const auto octave = v.substring (i);
        if (octave.isEmpty() || ! octave.containsOnly ("-0123456789") || octave.length() > 3)
            return -1000;
        return (octave.getIntValue() + 1) * 12 + note + offset;
    }

    bool parseNumber (const std::string& value, double& out)
    {
        const auto v = juce::String (value).trim();
        if (v.isEmpty() || ! v.containsOnly ("+-.0123456789eE") || ! v.containsAnyOf ("0123456789"))
            return false;
        out = v.getDoubleValue();
        return std::isfinite (out);
    }

    struct Region
    {
        Opcodes op;
        int number = 0; // 1-based, for reports
    };

    struct Parser
    {
        ImportedKit& kit;
        juce::File folder;
        std::map<std::string, std::string> defines;
        std::set<std::string> reportedOpcodes, reportedHeaders;
        Opcodes control, global, master, group;
        std::vector<Region> regions;
        std::string level; // the header the current opcodes belong to
        bool inRegion = false;

        Opcodes& current()
        {
            if (level == "control")
                return control;
            if (level == "global")
                return global;
            if (level == "master")
                return master;
            if (level == "group")
                return group;
            return regions.back().op;
        }

        void header (const std::string& name)
        {
            inRegion = false;
            level = name;
            if (name == "control")
                control.clear();
            else if (name == "global")
            {
                global.clear();
                master.clear();
                group.clear();
            }
            else if (name == "master")
            {
                master.clear();
                group.clear();
            }
            else if (name == "group")
                group.clear();
            else if (name == "region")
            {
                if (regions.size() >= maxRegions)
                {
                    if (reportedHeaders.insert ("region-limit").second)
                        kit.unmapped.push_back ("more than " + std::to_string (maxRegions) + " regions; the rest are left out");
                    level.clear();
                    return;
                }
                Opcodes merged = global;
                for (const auto& [k, v] : master)
                    merged[k] = v;
                for (const auto& [k, v] : group)
                    merged[k] = v;
                regions.push_back ({ std::move (merged), (int) regions.size() + 1 });
                inRegion = true;
            }
            else
            {
                if (reportedHeaders.insert (name).second)
                    kit.unmapped.push_back ("header <" + name + "> and its opcodes");
                level.clear();
            }
        }

        void opcode (std::string key, std::string value)
        {
            for (const auto& [name, replacement] : defines)
            {
                for (size_t at = value.find (name); at != std::string::npos; at = value.find (name, at + replacement.size()))
                    value.replace (at, name.size(), replacement);
            }
            if (level.empty())
                return; // under an unknown header (already reported) or before any header
            if (knownOpcodes().count (key) == 0)
            {
                if (reportedOpcodes.insert (key).second)
                    kit.unmapped.push_back ("opcode '" + key + "'");
                return;
            }
            current()[key] = value;
        }

        void parse (const juce::String& text)
        {
            const auto lines = juce::StringArray::fromLines (stripComments (text));
            for (const auto& rawLine : lines)
            {
                auto line = rawLine.trim();
                if (line.startsWith ("#define"))
                {
                    auto rest = line.substring (7).trim();
                    const auto name = rest.upToFirstOccurrenceOf (" ", false, false).trim();
                    const auto value = rest.fromFirstOccurrenceOf (" ", false, false).trim();
                    if (name.startsWithChar ('$') && defines.size() < 256)
                        defines[name.toStdString()] = value.toStdString();
                    continue;
                }
                if (line.startsWith ("#include"))
                {
                    kit.unmapped.push_back ("#include " + line.substring (8).trim().toStdString() + " (not followed)");
                    continue;
                }
                parseLine (line);
            }
        }

        void parseLine (const juce::String& line)
        {
            // Tokens split at spaces; a token without '=' continues the value before it (file
            // names with spaces), headers may sit anywhere on the line.
            std::string key, value;
            bool haveOpcode = false;
            auto flush = [&] {
                if (haveOpcode)
                    opcode (key, juce::String (value).trim().toStdString());
                haveOpcode = false;
                key.clear();
                value.clear();
            };
            int i = 0;
            const int n = line.length();
            while (i < n)
            {
                if (line[i] == '<')
                {
                    const int close = line.indexOfChar (i, '>');
                    if (close < 0)
                    {
                        flush();
                        kit.unmapped.push_back ("an unclosed header '" + line.substring (i, i + 40).toStdString() + "'");
                        return;
                    }
                    flush();
                    header (line.substring (i + 1, close).trim().toLowerCase().toStdString());
                    i = close + 1;
                    continue;
                }
                if (juce::CharacterFunctions::isWhitespace (line[i]))
                {
                    ++i;
                    continue;
                }
                int end = i;
                while (end < n && ! juce::CharacterFunctions::isWhitespace (line[end]) && line[end] != '<')
                    ++end;
                const auto token = line.substring (i, end);
                const int eq = token.indexOfChar ('=');
                if (eq > 0)
                {
                    flush();
                    key = token.substring (0, eq).toStdString();
                    value = token.substring (eq + 1).toStdString();
                    haveOpcode = true;
                }
                else if (haveOpcode)
                {
                    value += " " + token.toStdString();
                }
                else if (token.isNotEmpty())
                {
                    kit.unmapped.push_back ("text outside an opcode: '" + token.substring (0, 40).toStdString() + "'");
                }
                i = end;
            }
            flush();
        }
    };

    std::string get (const Opcodes& op, const char* key)
    {
        const auto it = op.find (key);
        return it == op.end() ? std::string() : it->second;
    }

    /** Union of SFZ groups that cut each other (off_by), numbered into choke groups 1..8. */
    struct ChokeGroups
    {
        std::map<long, long> parent;
        long find (long x)
        {
            if (parent.count (x) == 0)
                parent[x] = x;
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        }
        void join (long a, long b) { parent[find (a)] = find (b); }
    };
} // namespace

ImportedKit parseSfzText (const juce::String& text, const juce::File& folder, const std::string& kitName)
{
    ImportedKit kit;
    kit.name = kitName;
    try
    {
        Parser parser { kit, folder, {}, {}, {}, {}, {}, {}, {}, {}, {}, false };
        parser.parse (text);
        if (parser.regions.empty())
        {
            kit.error = "no <region> found";
            return kit;
        }

        const auto defaultPath = juce::String (get (parser.control, "default_path")).replaceCharacter ('\\', '/');
        double noteOffset = 0.0, octaveOffset = 0.0;
        parseNumber (get (parser.control, "note_offset"), noteOffset);
        parseNumber (get (parser.control, "octave_offset"), octaveOffset);
        const int offset = (int) juce::jlimit (-128.0, 128.0, noteOffset) + 12 * (int) juce::jlimit (-10.0, 10.0, octaveOffset);

        // Which SFZ groups cut which: groups linked by off_by share a choke group.
        ChokeGroups links;
        std::set<long> cutting;
        for (const auto& r : parser.regions)
        {
            double g = 0.0, by = 0.0;
            if (parseNumber (get (r.op, "group"), g) && parseNumber (get (r.op, "off_by"), by) && std::abs (g) < 1.0e9
                && std::abs (by) < 1.0e9)
            {
                links.join ((long) g, (long) by);
                cutting.insert ((long) g);
                cutting.insert ((long) by);
            }
        }
        std::map<long, int> chokeOf; // root group → 1..8

        std::map<int, size_t> instrumentOf; // MIDI note → instrument index
        for (const auto& r : parser.regions)
        {
            const auto where = "region " + std::to_string (r.number);
            const auto samplePath = juce::String (get (r.op, "sample")).replaceCharacter ('\\', '/').trim();
            if (samplePath.isEmpty())
            {
                kit.unmapped.push_back (where + ": no sample");
                continue;
            }
            const auto file = folder.getChildFile (defaultPath + samplePath);
            const auto label = where + " ('" + samplePath.toStdString() + "')";
            if (! file.existsAsFile())
            {
                kit.unmapped.push_back (label + ": sample not found");
                continue;
            }

            int lo = -1000, hi = -1000, centre = -1000;
            if (const auto key = get (r.op, "key"); ! key.empty())
                lo = hi = centre = parseNote (key, offset);
            if (const auto v = get (r.op, "lokey"); ! v.empty())
                lo = parseNote (v, offset);
            if (const auto v = get (r.op, "hikey"); ! v.empty())
                hi = parseNote (v, offset);
            if (const auto v = get (r.op, "pitch_keycenter"); ! v.empty())
                centre = parseNote (v, offset);
            if (lo == -1000 && hi == -1000)
            {
                kit.unmapped.push_back (label + ": no key");
                continue;
            }
            if (lo == -1000)
                lo = hi;
            if (hi == -1000)
                hi = lo;
            if (lo < 0 || hi > 127 || lo > hi)
            {
                kit.unmapped.push_back (label + ": key range " + std::to_string (lo) + ".." + std::to_string (hi) + " is not a MIDI key range");
                continue;
            }
            if (centre < -127 || centre > 254)
                centre = 60; // the format's default key centre

            VelocityRange layer;
            double lovel = 0.0, hivel = 127.0;
            const bool hasLo = parseNumber (get (r.op, "lovel"), lovel);
            const bool hasHi = parseNumber (get (r.op, "hivel"), hivel);
            if (hasLo || hasHi)
            {
                if (lovel < 0.0 || hivel > 127.0 || lovel > hivel)
                {
                    kit.unmapped.push_back (label + ": velocity range " + juce::String (lovel).toStdString() + ".."
                                            + juce::String (hivel).toStdString() + " is not a MIDI velocity range");
                    continue;
                }
                layer = { std::max (1, (int) lovel), (int) hivel };
                if (layer.lo > layer.hi)
                    layer = { 1, 1 };
            }

            double volume = 0.0, pan = 0.0, tune = 0.0, transpose = 0.0, keytrack = 100.0, seqPosition = 0.0;
            parseNumber (get (r.op, "volume"), volume);
            parseNumber (get (r.op, "pan"), pan);
            parseNumber (get (r.op, "tune"), tune);
            parseNumber (get (r.op, "transpose"), transpose);
            parseNumber (get (r.op, "pitch_keytrack"), keytrack);
            parseNumber (get (r.op, "seq_position"), seqPosition);
            const bool random = ! get (r.op, "lorand").empty() || ! get (r.op, "hirand").empty();

            int choke = 0;
            double g = 0.0;
            if (parseNumber (get (r.op, "group"), g) && std::abs (g) < 1.0e9 && cutting.count ((long) g) != 0)
            {
                const long root = links.find ((long) g);
                if (chokeOf.count (root) == 0 && chokeOf.size() < 8)
                    chokeOf[root] = (int) chokeOf.size() + 1;
                if (chokeOf.count (root) != 0)
                    choke = chokeOf[root];
                else
                    kit.unmapped.push_back (label + ": group " + std::to_string ((long) g) + " (only 8 choke groups)");
            }

            auto name = get (r.op, "region_label");
            if (name.empty())
                name = get (r.op, "group_label");

            for (int note = lo; note <= hi; ++note)
            {
                auto [it, added] = instrumentOf.try_emplace (note, kit.instruments.size());
                if (added)
                {
                    if (kit.instruments.size() >= maxInstruments)
                    {
                        instrumentOf.erase (it);
                        kit.unmapped.push_back (label + ": key " + std::to_string (note) + " (too many keys)");
                        continue;
                    }
                    ImportedInstrument instrument;
                    instrument.midiNote = note;
                    instrument.name = ! name.empty() ? name : file.getFileNameWithoutExtension().toStdString();
                    instrument.volume = (float) std::pow (10.0, juce::jlimit (-144.0, 24.0, volume) / 20.0);
                    instrument.pan = (float) juce::jlimit (-1.0, 1.0, pan / 100.0);
                    instrument.tune = (float) (juce::jlimit (-9600.0, 9600.0, tune) / 100.0 + juce::jlimit (-127.0, 127.0, transpose)
                                               + (note - centre) * juce::jlimit (-1200.0, 1200.0, keytrack) / 100.0);
                    instrument.chokeGroup = choke;
                    kit.instruments.push_back (std::move (instrument));
                }
                auto& instrument = kit.instruments[it->second];
                if (instrument.samples.size() >= maxSamplesPerInstrument)
                    continue;
                if (random)
                    instrument.rrMode = RoundRobinMode::random;
                instrument.samples.push_back ({ file, layer, (int) juce::jlimit (0.0, 1.0e6, seqPosition) });
            }
        }
    }
    catch (const std::exception& e)
    {
        kit.error = e.what();
    }
    return kit;
}

ImportedKit parseSfz (const juce::File& sfzFile)
{
    std::string why;
    const auto text = safeRead::readText (sfzFile, (int64_t) maxSourceBytes, why);
    if (! text.has_value())
    {
        ImportedKit kit;
        kit.error = "cannot read '" + sfzFile.getFullPathName().toStdString() + "': " + why;
        return kit;
    }
    return parseSfzText (textFromBytes (text->data(), text->size()), sfzFile.getParentDirectory(),
                         sfzFile.getFileNameWithoutExtension().toStdString());
}
} // namespace qora::kitImport
