/*
 * Turns SFZ text into an ImportedKit in two passes. First, comments are stripped and each line is
 * split: #define lines are expanded and stored, #include lines are reported, and header and opcode
 * tokens build regions that share their headers' opcode sets. Second, each region's key range
 * becomes one instrument per MIDI note. The first region on a note sets its volume, pan, tune and
 * choke group, and later regions add velocity-layered samples. Anything not mapped goes into
 * `kit.unmapped`, while a hard limit or exception sets `kit.error` and ends the parse.
 */
#include "SfzImporter.h"

#include "KitSampleFinder.h"
#include "engine/shared/SafeFileReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace qora::kitImport
{
namespace
{
    using Opcodes = std::map<std::string, std::string>;

    // Regions past this count are reported once and dropped.
    constexpr size_t maxRegions = 16384;
    /** Longest opcode value, #define expansion included (a path fits). */
    constexpr size_t maxValueBytes = 4096;
    constexpr size_t maxDefines = 256;
    /** Most bytes #define expansion may add over a whole file. */
    constexpr size_t maxExpansionBytes = maxSourceBytes;

    // A function-local static, built on the first call; any opcode not in this set is reported
    // once per key and ignored.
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

    // ASCII white space only, independent of locale.
    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

    /** Characters of a #define name after its '$'. */
    bool isNameChar (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

    std::string trimmed (const std::string& s)
    {
        size_t begin = 0, end = s.size();
        while (begin < end && isSpace (s[begin]))
            ++begin;
        while (end > begin && isSpace (s[end - 1]))
            --end;
        return s.substr (begin, end - begin);
    }

    /** Up to `chars` bytes of `text` from `at` (a character boundary), for a report line (a token
        may be megabytes long); never ends inside a UTF-8 sequence. */
    std::string excerpt (const std::string& text, size_t at, size_t chars = 40)
    {
        // substr stops at the end of `text`, so an excerpt near the end is shorter.
        return shortened (text.substr (at, chars + 3), chars);
    }

    /** Text without // and block comments (a block never closed runs to the end). One pass. */
    std::string stripComments (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (size_t i = 0; i < text.size();)
        {
            if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
            {
                // `i` lands on the newline itself, which is then copied, so line structure
                // survives a // comment.
                i = std::min (text.find ('\n', i), text.size());
                continue;
            }
            if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*')
            {
                const auto end = text.find ("*/", i + 2);
                i = end == std::string::npos ? text.size() : end + 2;
                out += ' ';
                continue;
            }
            out += text[i++];
        }
        return out;
    }

    /** A MIDI note from a number or a name ("c4" = 60, "f#3", "eb2"); -1000 when neither. */
    int parseNote (const std::string& value, int offset)
    {
        const auto v = juce::String (value).trim().toLowerCase();
        if (v.isEmpty())
            return -1000;
        // A plain number of at most 6 characters is taken as is, keeping getIntValue in range;
        // "36" with offset 12 gives 48.
        if (v.containsOnly ("-0123456789"))
            return v.length() <= 6 ? v.getIntValue() + offset : -1000;
        // Indexed by letter - 'a'.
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
        // For example "f#3" gives (3 + 1) × 12 + 5 + 1 = 54.
        return (octave.getIntValue() + 1) * 12 + note + offset;
    }

    bool parseNumber (const std::string& value, double& out)
    {
        const auto v = juce::String (value).trim();
        // The characters are filtered and a digit is required, so "e", "+" or "." alone are
        // rejected; a non-finite result returns false.
        if (v.isEmpty() || ! v.containsOnly ("+-.0123456789eE") || ! v.containsAnyOf ("0123456789"))
            return false;
        out = v.getDoubleValue();
        return std::isfinite (out);
    }

    /**
        One <region>: its own opcodes and the headers it was written under. A header's opcodes
        are complete once a region follows it (a later header of its kind starts a new set), so
        regions share them instead of each holding a copy.
    */
    struct Region
    {
        std::shared_ptr<const Opcodes> control, global, master, group;
        Opcodes own;
        int number = 0; // 1-based, for reports

        /** `key` as the region sees it: its own value, else the nearest header's. */
        std::string get (const char* key) const
        {
            // Lookup goes from nearest to farthest: own, group, master, global; <control> is
            // consulted only through `setting`.
            for (const auto* level : { &own, group.get(), master.get(), global.get() })
                if (level != nullptr)
                    if (const auto it = level->find (key); it != level->end())
                        return it->second;
            return {};
        }

        /** A <control> value: the last <control> header before the region. */
        std::string setting (const char* key) const
        {
            if (control != nullptr)
                if (const auto it = control->find (key); it != control->end())
                    return it->second;
            return {};
        }
    };

    struct Parser
    {
        ImportedKit& kit;
        std::map<std::string, std::string> defines;
        size_t expandedBytes = 0;
        std::set<std::string> reportedOpcodes, reportedHeaders;
        std::shared_ptr<Opcodes> control, global, master, group;
        // A deque keeps existing elements in place on push_back, so `current`, which points into
        // `regions.back().own`, stays valid.
        std::deque<Region> regions; // stays where it is while regions are added
        Opcodes* current = nullptr; // where the opcodes go: the last header's set, or nowhere

        bool stopped() const { return ! kit.error.empty(); }

        void header (const std::string& name)
        {
            // Cleared first so opcodes under an unknown header, or a region past the limit, go
            // nowhere.
            current = nullptr;
            if (name == "control")
                current = (control = std::make_shared<Opcodes>()).get();
            else if (name == "global")
            {
                current = (global = std::make_shared<Opcodes>()).get();
                // A new <global> ends the enclosing master and group, and a new <master> ends the
                // group, so a region sees only headers still in scope.
                master = group = nullptr;
            }
            else if (name == "master")
            {
                current = (master = std::make_shared<Opcodes>()).get();
                group = nullptr;
            }
            else if (name == "group")
                current = (group = std::make_shared<Opcodes>()).get();
            else if (name == "region")
            {
                if (regions.size() >= maxRegions)
                {
                    // insert().second is true only the first time, so the limit is reported once.
                    if (reportedHeaders.insert ("region-limit").second)
                        kit.unmapped.add ("more than " + std::to_string (maxRegions) + " regions; the rest are left out");
                    return;
                }
                // The region holds the header sets as they are now; a later header of a kind gets
                // a fresh set instead of changing this one.
                regions.push_back ({ control, global, master, group, {}, (int) regions.size() + 1 });
                current = &regions.back().own;
            }
            else if (reportedHeaders.insert (name).second)
                kit.unmapped.add ("header <" + shortened (name, 40) + "> and its opcodes");
        }

        /**
            `value` with each $NAME of a #define replaced by its text, in one pass (a replacement
            is not looked at again). False, with the kit's error set, when the result grows past
            `maxValueBytes` or the file's expansions together past `maxExpansionBytes`.
        */
        bool expand (std::string& value)
        {
            if (defines.empty() || value.find ('$') == std::string::npos)
                return true;
            std::string out;
            for (size_t i = 0; i < value.size();)
            {
                if (value[i] != '$')
                {
                    out += value[i++];
                    continue;
                }
                size_t end = i + 1;
                while (end < value.size() && isNameChar (value[end]))
                    ++end;
                // Stored names include the '$'. An unknown name, or a lone '$', is copied through
                // unchanged.
                const auto it = defines.find (value.substr (i, end - i));
                if (it != defines.end())
                    out += it->second;
                else
                    out.append (value, i, end - i);
                i = end;
                // This is checked after each replacement, so a runaway value is stopped within one
                // replacement of the limit.
                if (out.size() > maxValueBytes)
                {
                    kit.error = "a #define expands to more than " + std::to_string (maxValueBytes) + " bytes";
                    return false;
                }
            }
            // Only growth counts toward the file total: a 10-byte value expanding to 50 bytes adds
            // 40.
            expandedBytes += out.size() > value.size() ? out.size() - value.size() : 0;
            if (expandedBytes > maxExpansionBytes)
            {
                kit.error = "#defines expand to more than " + std::to_string (maxExpansionBytes) + " bytes in all";
                return false;
            }
            value = std::move (out);
            return true;
        }

        void define (const std::string& rest)
        {
            const auto text = trimmed (rest);
            size_t nameEnd = 0;
            while (nameEnd < text.size() && ! isSpace (text[nameEnd]))
                ++nameEnd;
            const auto name = text.substr (0, nameEnd);
            auto value = trimmed (text.substr (nameEnd));
            if (name.size() < 2 || name[0] != '$' || ! std::all_of (name.begin() + 1, name.end(), isNameChar))
            {
                kit.unmapped.add ("#define of '" + shortened (name, 40) + "' (not a $NAME)");
                return;
            }
            // Redefining an existing name is still allowed once the cap is reached.
            if (defines.count (name) == 0 && defines.size() >= maxDefines)
            {
                kit.unmapped.add ("more than " + std::to_string (maxDefines) + " #defines; the rest are left out");
                return;
            }
            if (value.size() > maxValueBytes)
            {
                kit.error = "a #define longer than " + std::to_string (maxValueBytes) + " bytes";
                return;
            }
            // For example, after #define $A x and #define $B $A/y, $B holds "x/y"; redefining $A
            // later leaves $B as it is.
            if (expand (value)) // the names defined so far are replaced now, never later
                defines[name] = std::move (value);
        }

        void opcode (const std::string& key, std::string value)
        {
            if (current == nullptr)
                return; // under an unknown header (already reported) or before any header
            if (knownOpcodes().count (key) == 0)
            {
                if (reportedOpcodes.insert (key).second)
                    kit.unmapped.add ("opcode '" + shortened (key, 40) + "'");
                return;
            }
            if (expand (value))
                (*current)[key] = std::move (value);
        }

        void parse (const juce::String& text)
        {
            const auto stripped = stripComments (text.toStdString());
            // The loop ends as soon as `kit.error` is set.
            for (size_t start = 0; start < stripped.size() && ! stopped();)
            {
                // Lines split at CR or LF; a CRLF pair leaves an empty line between them, which
                // parseLine ignores.
                const auto end = std::min (stripped.find_first_of ("\r\n", start), stripped.size());
                const auto line = trimmed (stripped.substr (start, end - start));
                start = end + 1;
                // rfind from position 0 tests whether the line starts with the text.
                if (line.rfind ("#define", 0) == 0)
                    define (line.substr (7));
                else if (line.rfind ("#include", 0) == 0)
                    kit.unmapped.add ("#include " + excerpt (trimmed (line.substr (8)), 0, 200) + " (not followed)");
                else
                    parseLine (line);
            }
        }

        /**
            Tokens split at white space; a token without '=' continues the value before it (file
            names with spaces); headers may sit anywhere on the line. Linear in the line's length.
        */
        void parseLine (const std::string& line)
        {
            std::string key, value;
            bool haveOpcode = false, tooLong = false;
            // Hands the pending opcode on, or reports it when its value grew too long, then resets
            // for the next token.
            auto flush = [&] {
                if (haveOpcode && tooLong)
                    kit.unmapped.add ("opcode '" + shortened (key, 40) + "': a value longer than " + std::to_string (maxValueBytes) + " bytes");
                else if (haveOpcode)
                    opcode (key, std::move (value));
                haveOpcode = tooLong = false;
                key.clear();
                value.clear();
            };
            const auto n = line.size();
            for (size_t i = 0; i < n && ! stopped();)
            {
                if (line[i] == '<')
                {
                    const auto close = line.find ('>', i);
                    // The pending opcode is flushed before the header changes `current`, so it
                    // lands in the previous set.
                    flush();
                    if (close == std::string::npos)
                    {
                        kit.unmapped.add ("an unclosed header '" + excerpt (line, i) + "'");
                        return;
                    }
                    auto name = trimmed (line.substr (i + 1, close - i - 1));
                    // Header names are lower-cased; opcode keys are matched as written.
                    std::transform (name.begin(), name.end(), name.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
                    header (name);
                    i = close + 1;
                    continue;
                }
                if (isSpace (line[i]))
                {
                    ++i;
                    continue;
                }
                size_t end = i;
                // A token also ends at '<', so "key=36<region>" splits into an opcode and a
                // header.
                while (end < n && ! isSpace (line[end]) && line[end] != '<')
                    ++end;
                const auto eq = (size_t) (std::find (line.begin() + (long) i, line.begin() + (long) end, '=') - line.begin());
                // eq > i requires a non-empty key, so "=x" is taken as continuation text.
                if (eq > i && eq < end)
                {
                    flush();
                    key = line.substr (i, eq - i);
                    // The length is checked before copying, so an over-long value is never built.
                    tooLong = end - eq - 1 > maxValueBytes;
                    if (! tooLong)
                        value = line.substr (eq + 1, end - eq - 1);
                    haveOpcode = true;
                }
                else if (haveOpcode && ! tooLong)
                {
                    // Continuation tokens are joined with one space: "sample=My  Kick.wav" becomes
                    // "My Kick.wav", with repeated spaces collapsed to one.
                    tooLong = value.size() + 1 + (end - i) > maxValueBytes;
                    if (! tooLong)
                        value.append (" ").append (line, i, end - i);
                }
                else if (! haveOpcode)
                {
                    kit.unmapped.add ("text outside an opcode: '" + excerpt (line, i, std::min<size_t> (40, end - i)) + "'");
                }
                i = end;
            }
            flush();
        }
    };

    /** Union of SFZ groups that cut each other (off_by), numbered into choke groups 1..8. */
    struct ChokeGroups
    {
        std::map<long, long> parent;
        long find (long x)
        {
            if (parent.count (x) == 0)
                parent[x] = x;
            // Path halving: each step points a node at its grandparent, shortening later searches.
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        }
        // Unknown groups are added as their own roots by find.
        void join (long a, long b) { parent[find (a)] = find (b); }
    };
} // namespace

ImportedKit parseSfzText (const juce::String& text, const juce::File& folder, const std::string& kitName)
{
    ImportedKit kit;
    kit.name = shortened (kitName);
    try
    {
        // Aggregate initialisation in member order; every header set starts null and `current`
        // nowhere.
        Parser parser { kit, {}, 0, {}, {}, {}, {}, {}, {}, {}, nullptr };
        parser.parse (text);
        if (parser.stopped())
            return kit;
        if (parser.regions.empty())
        {
            kit.error = "no <region> found";
            return kit;
        }

        // Which SFZ groups cut which: groups linked by off_by share a choke group.
        ChokeGroups links;
        std::set<long> cutting;
        for (const auto& r : parser.regions)
        {
            double g = 0.0, by = 0.0;
            // Both group and off_by are needed; the bound keeps the conversion to long defined,
            // and fractions are truncated.
            if (parseNumber (r.get ("group"), g) && parseNumber (r.get ("off_by"), by) && std::abs (g) < 1.0e9 && std::abs (by) < 1.0e9)
            {
                links.join ((long) g, (long) by);
                cutting.insert ((long) g);
                cutting.insert ((long) by);
            }
        }
        std::map<long, int> chokeOf; // root group → 1..8

        SampleFinder finder (folder);
        std::map<int, size_t> instrumentOf; // MIDI note → instrument index
        for (const auto& r : parser.regions)
        {
            const auto where = "region " + std::to_string (r.number);
            const auto samplePath = juce::String (r.get ("sample")).trim();
            if (samplePath.isEmpty())
            {
                kit.unmapped.add (where + ": no sample");
                continue;
            }
            // default_path is prefixed by plain concatenation, so it needs its own trailing
            // separator.
            const auto file = finder.find (juce::String (r.setting ("default_path")) + samplePath, where);
            // An empty File means no file was found, and the region is skipped here.
            if (file == juce::File())
                continue;
            const auto label = where + " ('" + shortened (samplePath.toStdString(), 200) + "')";

            double noteOffset = 0.0, octaveOffset = 0.0;
            parseNumber (r.setting ("note_offset"), noteOffset);
            parseNumber (r.setting ("octave_offset"), octaveOffset);
            // Both offsets are clamped first; note_offset 3 and octave_offset -1 give 3 − 12 = -9.
            const int offset = (int) juce::jlimit (-128.0, 128.0, noteOffset) + 12 * (int) juce::jlimit (-10.0, 10.0, octaveOffset);

            int lo = -1000, hi = -1000, centre = -1000;
            // key sets all three, and lokey, hikey and pitch_keycenter override it. An unparsable
            // note gives -1000, the same as absent.
            if (const auto key = r.get ("key"); ! key.empty())
                lo = hi = centre = parseNote (key, offset);
            if (const auto v = r.get ("lokey"); ! v.empty())
                lo = parseNote (v, offset);
            if (const auto v = r.get ("hikey"); ! v.empty())
                hi = parseNote (v, offset);
            if (const auto v = r.get ("pitch_keycenter"); ! v.empty())
                centre = parseNote (v, offset);
            if (lo == -1000 && hi == -1000)
            {
                kit.unmapped.add (label + ": no key");
                continue;
            }
            if (lo == -1000)
                lo = hi;
            if (hi == -1000)
                hi = lo;
            // One given end fills the other, so "hikey=40" alone maps key 40.
            if (lo < 0 || hi > 127 || lo > hi)
            {
                kit.unmapped.add (label + ": key range " + std::to_string (lo) + ".." + std::to_string (hi) + " is not a MIDI key range");
                continue;
            }
            // A centre outside this band, including one never given, falls back to 60.
            if (centre < -127 || centre > 254)
                centre = 60; // the format's default key centre

            VelocityRange layer;
            double lovel = 0.0, hivel = 127.0;
            const bool hasLo = parseNumber (r.get ("lovel"), lovel);
            const bool hasHi = parseNumber (r.get ("hivel"), hivel);
            if (hasLo || hasHi)
            {
                if (lovel < 0.0 || hivel > 127.0 || lovel > hivel)
                {
                    kit.unmapped.add (label + ": velocity range " + juce::String (lovel).toStdString() + ".."
                                      + juce::String (hivel).toStdString() + " is not a MIDI velocity range");
                    continue;
                }
                // The lower bound is raised to 1 and both ends truncated: lovel 0 and hivel 0 give
                // {1, 0}, which is then made {1, 1}.
                layer = { std::max (1, (int) lovel), (int) hivel };
                if (layer.lo > layer.hi)
                    layer = { 1, 1 };
            }

            double volume = 0.0, pan = 0.0, tune = 0.0, transpose = 0.0, keytrack = 100.0, seqPosition = 0.0;
            parseNumber (r.get ("volume"), volume);
            parseNumber (r.get ("pan"), pan);
            parseNumber (r.get ("tune"), tune);
            parseNumber (r.get ("transpose"), transpose);
            parseNumber (r.get ("pitch_keytrack"), keytrack);
            parseNumber (r.get ("seq_position"), seqPosition);
            const bool random = ! r.get ("lorand").empty() || ! r.get ("hirand").empty();

            int choke = 0;
            double g = 0.0;
            if (parseNumber (r.get ("group"), g) && std::abs (g) < 1.0e9 && cutting.count ((long) g) != 0)
            {
                const long root = links.find ((long) g);
                // Choke numbers are handed out in the order their roots are first met; a ninth
                // root is reported instead.
                if (chokeOf.count (root) == 0 && chokeOf.size() < 8)
                    chokeOf[root] = (int) chokeOf.size() + 1;
                if (chokeOf.count (root) != 0)
                    choke = chokeOf[root];
                else
                    kit.unmapped.add (label + ": group " + std::to_string ((long) g) + " (only 8 choke groups)");
            }

            auto name = r.get ("region_label");
            if (name.empty())
                name = r.get ("group_label");

            // Each key in the range gets its instrument; only the region that creates it sets
            // name, volume, pan, tune and choke group, and later regions on that key only add
            // samples.
            for (int note = lo; note <= hi; ++note)
            {
                auto [it, added] = instrumentOf.try_emplace (note, kit.instruments.size());
                if (added)
                {
                    if (kit.instruments.size() >= maxInstruments)
                    {
                        // The map entry is removed so later regions on this key are refused and
                        // reported as well, rather than indexing an instrument that does not
                        // exist.
                        instrumentOf.erase (it);
                        kit.unmapped.add (label + ": key " + std::to_string (note) + " (too many keys)");
                        continue;
                    }
                    ImportedInstrument instrument;
                    instrument.midiNote = note;
                    instrument.name = shortened (! name.empty() ? name : file.getFileNameWithoutExtension().toStdString());
                    // Decibels to gain: -6 dB gives about 0.501.
                    instrument.volume = (float) std::pow (10.0, juce::jlimit (-144.0, 24.0, volume) / 20.0);
                    // SFZ pan -100..100 maps to -1..1.
                    instrument.pan = (float) juce::jlimit (-1.0, 1.0, pan / 100.0);
                    // Semitones from cents, transpose and key tracking; with centre 36 and
                    // keytrack 100, note 38 gets +2, and keytrack 0 plays every key at the same
                    // pitch.
                    instrument.tune = (float) (juce::jlimit (-9600.0, 9600.0, tune) / 100.0 + juce::jlimit (-127.0, 127.0, transpose)
                                               + (note - centre) * juce::jlimit (-1200.0, 1200.0, keytrack) / 100.0);
                    instrument.chokeGroup = choke;
                    kit.instruments.push_back (std::move (instrument));
                }
                auto& instrument = kit.instruments[it->second];
                if (instrument.samples.size() >= maxSamplesPerInstrument)
                {
                    kit.unmapped.add ("key " + std::to_string (note) + ": more than " + std::to_string (maxSamplesPerInstrument)
                                      + " regions; the rest are left out");
                    continue;
                }
                // One region with lorand or hirand switches the whole instrument to random.
                if (random)
                    instrument.rrMode = RoundRobinMode::random;
                instrument.samples.push_back ({ file, layer, (int) juce::jlimit (0.0, 1.0e6, seqPosition) });
            }
        }
        finder.report (kit.unmapped);
    }
    catch (const std::exception& e)
    {
        // Any std::exception becomes the error, and the kit built so far is returned with it.
        kit.error = e.what();
    }
    return kit;
}

ImportedKit parseSfz (const juce::File& sfzFile)
{
    std::string why;
    // The read is capped at maxSourceBytes; on failure `why` carries the reason.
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
