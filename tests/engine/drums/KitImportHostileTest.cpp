// Kit files made to hurt the importer: markup that would make the XML parser recurse without
// end, files near the size limit, #define chains, and samples named outside the kit's folder.

#include "DrumTestKit.h"
#include "engine/drums/HydrogenKitImporter.h"
#include "engine/drums/KitImport.h"
#include "engine/drums/SfzImporter.h"
#include "engine/shared/SafePath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace qora;
using namespace qora::kitImport;
using qora::test::TempFolder;

namespace
{
/** `unit` repeated to just under `bytes`. */
std::string repeated (const std::string& unit, size_t bytes)
{
    // Appends whole copies of `unit` while the next one still fits, so the result never passes
    // `bytes`. For example, unit "ab" with 5 bytes gives "abab".
    std::string out;
    out.reserve (bytes);
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

/** A little under the importer's size limit, so every file below is read whole. */
constexpr size_t nearLimit = maxSourceBytes - 4096;

// Takes the explicit byte length, so embedded bytes and a missing terminator play no part.
juce::String text (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }

// Counts the lines that hold both `part` and `also`. The default empty `also` is found in every
// string, so only `part` matters then.
int countContaining (const std::vector<std::string>& lines, const std::string& part, const std::string& also = {})
{
    return (int) std::count_if (lines.begin(), lines.end(), [&] (const std::string& l) {
        return l.find (part) != std::string::npos && l.find (also) != std::string::npos;
    });
}

// Resolves symlinks, "." and ".." to the real path; std::filesystem::canonical throws if the path
// does not exist.
std::string real (const juce::File& f) { return std::filesystem::canonical (f.getFullPathName().toStdString()).string(); }

/** Sets an environment variable and the working folder for one test, and puts them back. */
class ScopedPlace
{
public:
    // Saves HOME, or an empty string if it is unset, and the working folder before changing
    // either.
    ScopedPlace (const juce::File& home, const juce::File& cwd)
        : savedHome (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""),
          savedCwd (juce::File::getCurrentWorkingDirectory())
    {
        // The final 1 overwrites any existing HOME.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        cwd.setAsCurrentWorkingDirectory();
    }
    // Puts both back. An unset HOME comes back set to the empty string rather than removed.
    ~ScopedPlace()
    {
        setenv ("HOME", savedHome.c_str(), 1);
        savedCwd.setAsCurrentWorkingDirectory();
    }

private:
    // The value HOME had before the test.
    std::string savedHome;
    juce::File savedCwd;
};
} // namespace

// Each hostile text fails with its own error and yields no instruments. The same characters in
// their proper places must not end elements early.
TEST (KitImportHostile, MarkupThatWouldMakeTheXmlParserRecurseIsRefusedFirst)
{
    TempFolder tmp;
    // Each repeat opens an `a` element that never closes, with the would-be closing text hidden in
    // an attribute, comment or CDATA section. Only a scanner that reads those as the XML parser
    // does sees the depth pass 64.
    auto nested = [] (const std::string& level) { return "<drumkit_info>" + repeated (level, 2000000) + "</drumkit_info>"; };
    struct Case
    {
        // A label for failure messages.
        const char* what;
        std::string xml;
        // A substring the reported error must contain.
        const char* error;
    };
    // The cases cover DTDs, an undeclared entity, a character reference outside Unicode, the four
    // depth tricks and an unterminated tag.
    const std::vector<Case> cases {
        { "an entity that names itself",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE drumkit_info [<!ENTITY a \"&xa;\">]>\n<drumkit_info><name>&a;</name>"
          "<instrumentList><instrument><name>Kick</name><filename>kick.wav</filename></instrument></instrumentList></drumkit_info>\n",
          "DTD" },
        { "entities that double", "<!DOCTYPE d [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><drumkit_info><name>&c;</name></drumkit_info>",
          "DTD" },
        { "an entity without a declaration", "<drumkit_info><name>&a;</name></drumkit_info>", "entity reference" },
        { "a character beyond Unicode", "<drumkit_info><name>&#x110000;</name></drumkit_info>", "outside Unicode" },
        { "\"/>\" inside attribute values", nested ("<a x=\"/>\">"), "nested deeper than 64" },
        { "\"</\" inside attribute values", nested ("<a x='</a>'>"), "nested deeper than 64" },
        { "\"</\" inside comments", nested ("<a><!-- </a> -->"), "nested deeper than 64" },
        { "\"</\" inside CDATA sections", nested ("<a><![CDATA[</a>]]>"), "nested deeper than 64" },
        { "a tag that never ends", "<drumkit_info><name x=\"1\"", "a tag that never ends" },
    };
    for (const auto& c : cases)
    {
        const auto kit = parseHydrogenKitText (text (c.xml), tmp.path());
        EXPECT_NE (kit.error.find (c.error), std::string::npos) << c.what << ": " << kit.error;
        // A refused text must not leave partly read instruments behind.
        EXPECT_TRUE (kit.instruments.empty()) << c.what;
    }

    // The same characters where they belong are read as the parser reads them.
    qora::test::writeConstant (tmp, "kick.wav", 0.5f, 64);
    // Each instrument in the well-formed kit below needs a file it can find.
    qora::test::writeConstant (tmp, "snare.wav", 0.25f, 64);
    // The closing-tag text inside the comments, attribute values and CDATA here must be skipped,
    // not taken as the end of an element.
    const auto kit = parseHydrogenKitText (text (R"(<?xml version="1.0"?>
<!-- before the kit: </drumkit_info> -->
<drumkit_info note="</drumkit_info> />"><name>Quoted &amp; &#x4B;it</name>
 <instrumentList>
  <!-- </instrumentList> -->
  <instrument id='</instrument>'><name>Kick</name><filename>kick.wav</filename></instrument>
  <![CDATA[</instrumentList></drumkit_info>]]>
  <instrument><name>Snare</name><filename>snare.wav</filename></instrument>
 </instrumentList>
</drumkit_info>)"),
                                               tmp.path());
    ASSERT_TRUE (kit.error.empty()) << kit.error;
    // The entity and the character reference in the name are resolved.
    EXPECT_EQ (kit.name, "Quoted & Kit");
    // Both instruments survive, so neither the comment nor the CDATA text closed instrumentList
    // early.
    ASSERT_EQ (kit.instruments.size(), 2u);
    EXPECT_EQ (kit.instruments[1].name, "Snare");
    EXPECT_EQ (kit.instruments[1].samples.size(), 1u);
}

TEST (KitImportHostile, FilesNearTheSizeLimitImportInOnePass)
{
    // Text built one character at a time made each of these take minutes (time grew with the
    // square of the size); now each is one pass, with what it left out counted, not listed.
    TempFolder tmp;
    // Every case below maps its regions or instruments to this one file.
    qora::test::writeConstant (tmp, "kick.wav", 0.5f, 64);
    const std::string instrument = "<instrument><name>K</name><filename>kick.wav</filename></instrument>";
    // One region followed by unknown opcodes x0=1, x1=1, … until the text is 16 bytes short of
    // nearLimit.
    std::string opcodes = "<region> sample=kick.wav key=36\n";
    for (int n = 0; opcodes.size() < nearLimit - 16; ++n)
        opcodes.append ("x").append (std::to_string (n)).append ("=1 ");
    struct Case
    {
        const char* file;
        std::string bytes;
        // The number of pads the import must fill.
        int pads;
        const char* leftOut; // nullptr: nothing
    };
    // Too many regions or instruments, a long value, stray tokens, a flood of unknown opcodes, a
    // long kit name, excerpts cut at a multi-byte character, and an overlong form in a #define.
    const std::vector<Case> cases {
        { "regions.sfz", repeated ("<region> sample=kick.wav key=36 // a comment\n", nearLimit), 1, "more than 16384 regions" },
        { "label.sfz", "<region> sample=kick.wav key=36 region_label=" + std::string (nearLimit - 64, 'x'), 1,
          "a value longer than 4096 bytes" },
        { "tokens.sfz", "<region> sample=kick.wav key=36\n" + repeated ("a ", nearLimit - 64), 1, "text outside an opcode" },
        { "opcodes.sfz", opcodes, 1, "more lines like these, not listed" },
        { "latin1.xml", "<drumkit_info><name>Caf\xe9</name><instrumentList>" + repeated (instrument, nearLimit - 128) + "</instrumentList></drumkit_info>",
          16, "more than 1024 instruments" },
        { "name.xml", "<drumkit_info><name>" + std::string (nearLimit - 256, 'n') + "</name><instrumentList>" + instrument + "</instrumentList></drumkit_info>",
          1, nullptr },
        // Excerpts of long text in the report end where a character ends (else no JSON can hold them).
        { "cut.sfz", "<region> sample=kick.wav key=36\n" + std::string (39, 'a') + "\xc3\xa9\n#include " + std::string (199, 'b')
                         + "\xc3\xa9\n<" + std::string (39, 'c') + "\xc3\xa9\n",
          1, "text outside an opcode" },
        // An overlong UTF-8 form (found by fuzzing): the text is read as Latin-1, and reported as such.
        { "overlong.sfz", "#define $DIR\xe0\x8c\xae samples\n<region> sample=kick.wav key=36\n", 1, "#define of '$DIR" },
    };
    for (const auto& c : cases)
    {
        // Each source stays under maxSourceBytes, so the importer reads all of it rather than
        // refusing it for its size.
        ASSERT_LT (c.bytes.size(), maxSourceBytes) << c.file;
        const auto file = tmp.file (c.file);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.file;
        // Each import writes to its own folder, named after the source with .out added.
        const auto result = importKit (file, tmp.file (juce::String (c.file) + ".out"));
        ASSERT_TRUE (result.ok) << c.file << ": " << result.error;
        EXPECT_EQ (result.pads, c.pads) << c.file;
        if (c.leftOut != nullptr)
            EXPECT_GE (countContaining (result.unmapped, c.leftOut), 1) << c.file;
        else
            EXPECT_TRUE (result.unmapped.empty()) << c.file << ": " << result.unmapped.front();
        // The report holds at most maxLines lines plus one line counting the rest.
        EXPECT_LE (result.unmapped.size(), LeftOut::maxLines + 1) << c.file;
        for (const auto& line : result.unmapped)
            EXPECT_TRUE (safePath::isWellFormedUtf8 (line.c_str())) << c.file << ": " << line;
        const auto doc = nlohmann::json::parse (result.kitFile.loadFileAsString().toStdString());
        EXPECT_LE (doc["name"].get<std::string>().size(), maxNameBytes) << c.file;
        // The kit name and the first pad name written to kit.json are capped at maxNameBytes, even
        // the near-limit name in name.xml.
        EXPECT_LE (doc["pads"][0]["name"].get<std::string>().size(), maxNameBytes) << c.file;
    }
}

TEST (KitImportHostile, SfzDefinesExpandOnceAndWithinBounds)
{
    TempFolder tmp;
    tmp.file ("sub").createDirectory();
    qora::test::writeConstant (tmp, "sub/kick.wav", 0.5f, 64);
    // $k00 to $k39 all have the same length, so no name is a prefix of another.
    auto name = [] (int i) { return std::string (i < 10 ? "$k0" : "$k") + std::to_string (i); };
    // Builds 40 #defines. Forward, each name is two copies of the name before it and $k00 is "xx".
    // Backward, each name is two copies of the next one.
    auto chain = [&name] (bool doublingForward) {
        std::string sfz;
        for (int i = 0; i < 40; ++i)
        {
            const int next = doublingForward ? i - 1 : i + 1;
            sfz += "#define " + name (i) + " " + (next < 0 ? std::string ("xx") : name (next) + name (next)) + "\n";
        }
        // The region uses the last name in the forward chain and the first in the backward one.
        return sfz + "<region> key=36 sample=" + name (doublingForward ? 39 : 0) + "\n";
    };
    const auto forward = chain (true), backward = chain (false);
    // The file itself is small; only its expansion would be large.
    ASSERT_LT (forward.size(), 1000u);

    // Each definition takes the names defined before it: doubling forward hits the value limit.
    EXPECT_NE (parseSfzText (text (forward), tmp.path(), "k").error.find ("#define expands to more than 4096 bytes"), std::string::npos);
    // A use is expanded once: names a replacement brings in stay as they are.
    const auto once = parseSfzText (text (backward), tmp.path(), "k");
    // Backward, $k00 expands once to "$k01$k01", which stays as it is, so no sample is found and
    // no instrument is made.
    EXPECT_TRUE (once.instruments.empty());
    EXPECT_EQ (countContaining (once.unmapped.lines(), "sample not found '$k01$k01'"), 1);
    // Small expansions that add up: a limit over the whole file.
    const auto many = "#define $x " + std::string (4000, 'y') + "\n<region> key=36\n" + repeated ("sample=$x\n", 20000);
    EXPECT_NE (parseSfzText (text (many), tmp.path(), "k").error.find ("#defines expand to more than"), std::string::npos);

    // $FILE is defined after $DIR, so its value expands to sub/kick.wav.
    const auto good = parseSfzText (text ("#define $KICK 36\n#define $DIR sub\n#define $FILE $DIR/kick.wav\n"
                                          "<region> key=$KICK sample=$FILE\n<region> key=$KICKER sample=$FILE\n"),
                                    tmp.path(), "k");
    ASSERT_TRUE (good.error.empty()) << good.error;
    ASSERT_EQ (good.instruments.size(), 1u);
    // $KICK expanded to the note 36.
    EXPECT_EQ (good.instruments[0].midiNote, 36);
    ASSERT_EQ (good.instruments[0].samples.size(), 1u);
    // The sample is found inside sub/.
    EXPECT_EQ (good.instruments[0].samples[0].file.getFullPathName().toStdString(), real (tmp.file ("sub/kick.wav")));
    // $KICKER is no name of ours: only $KICK is defined, and names end where their characters do.
    EXPECT_EQ (countContaining (good.unmapped.lines(), "region 2 ('sub/kick.wav'): no key"), 1);
}

TEST (KitImportHostile, SfzControlHeaderAppliesOnlyToTheRegionsAfterIt)
{
    TempFolder tmp;
    tmp.file ("low").createDirectory();
    qora::test::writeConstant (tmp, "kick.wav", 0.1f, 64);
    qora::test::writeConstant (tmp, "low/snare.wav", 0.2f, 64);
    qora::test::writeConstant (tmp, "hat.wav", 0.3f, 64);
    // The first region comes before any control header. The second takes default_path low/ and
    // note_offset 12, so key 26 becomes note 38. The empty control header that follows puts both
    // back.
    const auto kit = parseSfzText (text ("<region> key=36 sample=kick.wav\n"
                                         "<control> default_path=low/ note_offset=12\n<region> key=26 sample=snare.wav\n"
                                         "<control>\n<region> key=42 sample=hat.wav\n"),
                                   tmp.path(), "k");
    ASSERT_TRUE (kit.error.empty()) << kit.error;
    // On failure, shows the first report line, if there is one.
    ASSERT_EQ (kit.instruments.size(), 3u) << (kit.unmapped.lines().empty() ? "" : kit.unmapped.lines().front());
    // The note and file each region must resolve to, in order.
    const std::vector<std::pair<int, const char*>> expected { { 36, "kick.wav" }, { 38, "low/snare.wav" }, { 42, "hat.wav" } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (kit.instruments[i].midiNote, expected[i].first) << i;
        ASSERT_EQ (kit.instruments[i].samples.size(), 1u) << i;
        EXPECT_EQ (kit.instruments[i].samples[0].file.getFullPathName().toStdString(), real (tmp.file (expected[i].second))) << i;
    }
}

TEST (KitImportHostile, SamplesOutsideTheKitFolderAreRefusedByName)
{
    namespace fs = std::filesystem;
    TempFolder tmp;
    const auto kitFolder = tmp.file ("kit");
    for (const char* folder : { "kit/sub", "elsewhere", "cwd", "home" })
        tmp.file (folder).createDirectory();
    for (const char* file : { "kit/kick.wav", "kit/sub/inside.wav", "outside.wav", "elsewhere/x.wav", "cwd/x.wav", "home/x.wav" })
        qora::test::writeConstant (tmp, file, 0.5f, 64);
    // A link that stays inside the kit folder.
    fs::create_symlink ("kick.wav", tmp.file ("kit/link-in.wav").getFullPathName().toStdString());
    // A file link and a folder link that lead out of the kit folder.
    fs::create_symlink ("../outside.wav", tmp.file ("kit/link-out.wav").getFullPathName().toStdString());
    fs::create_symlink ("../elsewhere", tmp.file ("kit/linked").getFullPathName().toStdString());
    // A named pipe is not a regular file, and opening it to read could block.
    ASSERT_EQ (::mkfifo (tmp.file ("kit/fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);
    // The working folder and the home folder hold an x.wav that a path above "/" or "~" could reach.
    const ScopedPlace place (tmp.file ("home"), tmp.file ("cwd"));

    // Sixty-four "../" climb above the root, whatever that would reach.
    std::string aboveRoot;
    for (int i = 0; i < 64; ++i)
        aboveRoot += "../";
    struct Case
    {
        const char* name;
        std::string path;
        // The text a refusal must give.
        const char* why; // nullptr: taken
    };
    // Four are taken: a plain name, a backslash separator, a ".." folded back inside the kit, and
    // a link that stays inside. "~" is not expanded, so "~/x.wav" is looked for as written and not
    // found. Gone and GoneToo share one missing file.
    const std::vector<Case> cases {
        { "Plain", "kick.wav", nullptr },
        { "Backslash", "sub\\inside.wav", nullptr },
        { "Folded", "sub/../kick.wav", nullptr },
        { "LinkIn", "link-in.wav", nullptr },
        { "Parent", "../outside.wav", "is outside the kit folder" },
        { "Absolute", tmp.file ("outside.wav").getFullPathName().toStdString(), "is outside the kit folder" },
        { "Device", "/dev/zero", "is outside the kit folder" },
        { "AboveRoot", aboveRoot + "x.wav", "is outside the kit folder" },
        { "Home", "~/x.wav", "sample not found" },
        { "LinkOut", "link-out.wav", "leads outside the kit folder" },
        { "LinkedFolder", "linked/x.wav", "leads outside the kit folder" },
        { "Fifo", "fifo.wav", "is not a regular file" },
        { "Folder", "sub", "is not a regular file" },
        { "Gone", "gone.wav", "sample not found" },
        { "GoneToo", "gone.wav", "sample not found" },
    };
    // Escapes "&" and "<" so the paths can go in XML text.
    auto escaped = [] (const std::string& s) { return juce::String (s).replace ("&", "&amp;").replace ("<", "&lt;").toStdString(); };
    // Builds the same cases as a Hydrogen kit and as an SFZ file.
    std::string xml = "<drumkit_info><name>Out</name><instrumentList>", sfz;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Each instrument gets its own note, 60 + i, so no two merge onto one pad.
        xml += "<instrument><name>" + std::string (cases[i].name) + "</name><midiOutNote>" + std::to_string (60 + i)
               + "</midiOutNote><layer><filename>" + escaped (cases[i].path) + "</filename></layer></instrument>";
        // The SFZ form uses the path as written, without escaping.
        sfz += "<region> key=" + std::to_string (60 + i) + " sample=" + cases[i].path + "\n";
    }
    kitFolder.getChildFile ("drumkit.xml").replaceWithText (xml + "</instrumentList></drumkit_info>");
    kitFolder.getChildFile ("kit.sfz").replaceWithText (sfz);

    for (const char* source : { "drumkit.xml", "kit.sfz" })
    {
        const auto out = tmp.file (juce::String ("out-") + source);
        const auto result = importKit (kitFolder.getChildFile (source), out);
        ASSERT_TRUE (result.ok) << source << ": " << result.error;
        // Exactly the four taken samples fill pads.
        EXPECT_EQ (result.pads, 4) << source; // the samples taken, and nothing else
        for (size_t i = 0; i < cases.size(); ++i)
        {
            // Taken cases are not in the report.
            if (cases[i].why == nullptr)
                continue;
            // Once each, by name and with why; an instrument that lost its only sample says no more.
            const auto shown = "'" + cases[i].path + "'";
            // Each refused path is named on exactly one line, and that line gives the reason.
            EXPECT_EQ (countContaining (result.unmapped, shown), 1) << source << ": " << cases[i].name;
            EXPECT_EQ (countContaining (result.unmapped, shown, cases[i].why), 1) << source << ": " << cases[i].name;
        }
        // An instrument that lost its only sample gets no separate "no sample" line.
        EXPECT_EQ (countContaining (result.unmapped, "no sample"), 0) << source;
        // The two Gone cases share one line: the XML report names the instruments, the SFZ report
        // names regions 14 and 15. Exactly one of the two forms appears.
        EXPECT_EQ (countContaining (result.unmapped, "Gone, GoneToo: sample not found 'gone.wav'")
                       + countContaining (result.unmapped, "region 14, region 15: sample not found 'gone.wav'"),
                   1)
            << source;

        // What the kit names lies inside the kit folder; nothing was copied beside kit.json.
        const auto doc = nlohmann::json::parse (result.kitFile.loadFileAsString().toStdString());
        // Each sample path in kit.json, read against the output folder, must resolve to a file
        // inside the kit folder.
        int samples = 0;
        for (const auto& pad : doc["pads"])
            for (const auto& path : pad["samples"])
            {
                const auto file = out.getChildFile (juce::String::fromUTF8 (path.get<std::string>().c_str()));
                // rfind at position 0 tests for a prefix; the added "/" keeps a sibling folder
                // whose name merely starts the same way from matching.
                EXPECT_EQ (real (file).rfind (real (kitFolder) + "/", 0), 0u) << source << ": " << path;
                ++samples;
            }
        EXPECT_EQ (samples, 4) << source;
        // The output folder holds one entry, kit.json, so no sample was copied beside it.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << source;
    }

    // A kit whose every sample is refused fills no pad: an error, and no kit.json.
    kitFolder.getChildFile ("refused.sfz").replaceWithText ("<region> key=36 sample=../outside.wav\n<region> key=38 sample=fifo.wav\n");
    const auto none = importKit (kitFolder.getChildFile ("refused.sfz"), tmp.file ("out-none"));
    EXPECT_FALSE (none.ok);
    EXPECT_NE (none.error.find ("no pad could be filled"), std::string::npos) << none.error;
    // A failed import leaves no kit.json behind.
    EXPECT_FALSE (tmp.file ("out-none/kit.json").exists());
}
