/*
 * Tests drum kit import end to end. mapToPads places instruments on pads, importKit reads an SFZ
 * or Hydrogen file and writes a kit.json, and parseHydrogenKit plus writeKit handle every
 * installed Hydrogen kit. importIntoLibrary is tested with HOME pointed at a temporary tree. Each
 * sample file holds one constant level, so the first value of a picked buffer tells which file a
 * hit chose. Every written kit is loaded back through DrumKit::load, so the checks apply to what
 * was stored rather than to the importer's own data.
 */
#include "DrumTestKit.h"
#include "engine/drums/HydrogenKitImporter.h"
#include "engine/drums/KitImport.h"
#include "engine/drums/SfzImporter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

using namespace qora;
using namespace qora::kitImport;
using qora::test::TempFolder;

namespace
{
// Fixture SFZ files sit in the source tree, located through the MORVA_SOURCE_DIR macro.
const juce::File fixtures = juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/drums/fixtures");
// Hydrogen's system kit folder, used by the Debian kit test, which asserts that it exists.
const juce::File debianKits ("/usr/share/hydrogen/data/drumkits");

/** The SFZ fixture copied into `tmp` beside constant samples whose level names them. */
juce::File sfzWithSamples (const TempFolder& tmp, const char* fixture, const std::map<juce::String, float>& samples)
{
    tmp.file ("samples").createDirectory();
    // Each sample is 256 frames at one constant level, so pickedLevel can read back which file was
    // chosen.
    for (const auto& [name, level] : samples)
        qora::test::writeConstant (tmp, "samples/" + name, level, 256);
    const auto sfz = tmp.file (fixture);
    // ASSERT_* cannot be used in a function that returns a value. A failed copy is only recorded,
    // and the test goes on without the file.
    EXPECT_TRUE (fixtures.getChildFile (fixture).copyFileTo (sfz));
    return sfz;
}

bool anyContains (const std::vector<std::string>& lines, const std::string& text)
{
    // Matches a fragment anywhere in any line, so report messages are checked by their key words
    // rather than their full text.
    return std::any_of (lines.begin(), lines.end(), [&] (const std::string& l) { return l.find (text) != std::string::npos; });
}

/** The level of the sample a hit of `velocity` picks, or -1. */
float pickedLevel (DrumPad& pad, int velocity)
{
    // rate is passed to pickSample only to satisfy the call; its value is never looked at.
    double rate = 0.0;
    const auto b = pad.pickSample (rate, velocity);
    // -1 stands for "nothing picked". Every fixture level is positive (0.1 to 0.9), so -1 cannot
    // be mistaken for a real sample.
    return b == nullptr ? -1.0f : b->getSample (0, 0);
}

int padWithNote (DrumKit& kit, int note)
{
    // Linear search over every pad. The lowest pad with the note wins, and -1 comes back when no
    // pad has it.
    for (int p = 0; p < DrumKit::numPads; ++p)
        if (kit.getPad (p).getParams().midiNote == note)
            return p;
    return -1;
}
} // namespace

TEST (KitImport, MappingPutsGeneralMidiNotesOnTheirPadsThenFillsInOrder)
{
    // With withSample false the instrument has no samples, which should produce the "no sample"
    // report.
    auto instrument = [] (const char* name, int note, bool withSample = true) {
        ImportedInstrument i;
        i.name = name;
        i.midiNote = note;
        if (withSample)
            i.samples.push_back ({ juce::File ("/x.wav"), {}, 0 });
        return i;
    };
    // Two instruments claim note 36, and "Empty" has a note but no sample.
    std::vector<ImportedInstrument> list { instrument ("Kick 2", 36), instrument ("Low", 35), instrument ("Kick", 36),
                                           instrument ("Snare", 38),  instrument ("Empty", 40, false) };
    // Notes 60 to 73 are not pad notes, so these 14 only fill free pads. That makes 18 instruments
    // with samples, and two are expected to be left without a pad.
    for (int n = 0; n < 14; ++n)
        list.push_back (instrument ("Extra", 60 + n));
    // mapToPads fills in the MIDI note each pad ends up with.
    std::array<int, DrumKit::numPads> notes {};
    std::vector<std::string> unmapped;
    // padOf is indexed by pad and holds the index in list of the instrument placed there. So
    // padOf[1] == 3 means pad 1 holds "Snare".
    const auto padOf = mapToPads (list, notes, unmapped);
    EXPECT_EQ (padOf[0], 0);  // the first kick on the kick pad
    EXPECT_EQ (padOf[1], 3);  // the snare on the snare pad
    EXPECT_EQ (padOf[2], 1);  // note 35 on the first free pad, keeping its note
    EXPECT_EQ (notes[2], 35);
    EXPECT_EQ (padOf[3], 2);  // the second kick: its note is taken, the pad keeps its own (46)
    EXPECT_EQ (notes[3], 46);
    EXPECT_EQ (notes[0], 36);
    // All 16 notes must differ: the kept note 35 and the notes of the filled pads may not repeat
    // another pad's note.
    std::set<int> distinct (notes.begin(), notes.end());
    EXPECT_EQ (distinct.size(), 16u);
    EXPECT_TRUE (anyContains (unmapped, "Empty: no sample"));
    EXPECT_EQ (std::count_if (unmapped.begin(), unmapped.end(), [] (const std::string& l) { return l.find ("no free pad") != std::string::npos; }), 2);
}

TEST (KitImport, SfzInheritanceKeysVelocitiesRoundRobinAndGroups)
{
    TempFolder tmp;
    // Every file gets its own level (0.1 to 0.7), so any hit can be traced to one file.
    const auto sfz = sfzWithSamples (tmp, "inheritance.sfz",
                                     { { "kick a.wav", 0.1f }, { "kick b.wav", 0.2f }, { "kick hard.wav", 0.3f }, { "snare.wav", 0.4f },
                                       { "hat closed.wav", 0.5f }, { "hat open.wav", 0.6f }, { "tom.wav", 0.7f } });
    const auto result = importKit (sfz, tmp.file ("out"));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.pads, 7); // 36, 38, 42, 46 and the tom's three keys
    EXPECT_EQ (result.layers, 2 + 0); // the kick's two ranges; the rest have none
    // gtest evaluates the streamed message only on failure, so front() is called only when
    // unmapped is non-empty.
    EXPECT_TRUE (result.unmapped.empty()) << result.unmapped.front();

    DrumKit kit;
    ASSERT_TRUE (kit.load (result.kitFile));
    EXPECT_EQ (kit.getName(), "inheritance");
    auto& kick = kit.getPad (0);
    const auto kp = kick.getParams();
    EXPECT_EQ (kp.midiNote, 36);
    // -6 dB becomes 10^(-6/20), about 0.501 as a linear gain.
    EXPECT_NEAR (kp.volume, std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f); // the global volume (first region)
    EXPECT_NEAR (kp.pan, 0.1f, 1.0e-6f);
    ASSERT_EQ (kick.getSampleCount(), 3);
    EXPECT_EQ (kick.getLayerCount(), 2);
    // seq_position orders the soft layer's round robin: b, then a.
    std::vector<float> soft;
    // Four soft hits must alternate strictly. Velocity 100 then has to fall in the separate hard
    // range.
    for (int i = 0; i < 4; ++i)
        soft.push_back (pickedLevel (kick, 40));
    EXPECT_EQ (soft, (std::vector<float> { 0.2f, 0.1f, 0.2f, 0.1f }));
    EXPECT_EQ (pickedLevel (kick, 100), 0.3f);

    const auto snare = kit.getPad (1).getParams();
    EXPECT_EQ (snare.midiNote, 38);
    EXPECT_FLOAT_EQ (snare.tune, 1.5f); // 50 cents and one semitone
    // The snare has no velocity range, so its first slot layer stays unset.
    EXPECT_FALSE (kit.getPad (1).getSlotLayer (0).isSet());

    // f#2 is 42; the hats cut each other.
    EXPECT_EQ (kit.getPad (2).getParams().midiNote, 42);
    // Both hats (pads 2 and 3) are in choke group 1, and pad 4 is in none (0).
    EXPECT_EQ (kit.getPad (2).getParams().chokeGroup, 1);
    EXPECT_EQ (kit.getPad (3).getParams().chokeGroup, 1);
    EXPECT_EQ (kit.getPad (4).getParams().chokeGroup, 0);

    // The tom's key range: one pad per key, pitched from its key centre.
    for (const auto& [note, tune] : std::vector<std::pair<int, float>> { { 48, 0.0f }, { 49, 1.0f }, { 50, 2.0f } })
    {
        // Looked up by note, because the tom's three pads are placed by filling free pads rather
        // than by fixed positions.
        const int p = padWithNote (kit, note);
        ASSERT_GE (p, 0) << note;
        EXPECT_FLOAT_EQ (kit.getPad (p).getParams().tune, tune) << note;
        // All three keys share tom.wav (0.7), and only their tune differs.
        EXPECT_EQ (pickedLevel (kit.getPad (p), 64), 0.7f) << note;
    }
}

TEST (KitImport, MalformedSfzGivesAPartialImportAndSaysWhatWasLeftOut)
{
    TempFolder tmp;
    // Only the kick samples exist, so any region naming another file fails to resolve.
    const auto sfz = sfzWithSamples (tmp, "malformed.sfz", { { "kick a.wav", 0.1f }, { "kick b.wav", 0.2f } });
    const auto result = importKit (sfz, tmp.file ("out"));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.pads, 1);
    // Each fragment is one problem the importer must report while it still writes the one usable
    // pad.
    for (const char* expected : { "opcode 'amp_veltrack'", "region 2: sample not found 'samples/missing.wav'", "region 3 ('kick a.wav'): key range",
                                  "region 4 ('kick a.wav'): velocity range", "region 5: no sample", "header <curve>", "an unclosed header",
                                  "('kick b.wav'): no key" })
        EXPECT_TRUE (anyContains (result.unmapped, expected)) << expected;

    // Nothing usable, unreadable or the wrong kind: an error and no kit.
    struct Case
    {
        juce::String name, text, error;
    };
    // Each case must fail. The .txt file holds valid SFZ text and is still rejected by its
    // extension. 5000 nested tags exceed a depth limit.
    const Case cases[] {
        { "empty.sfz", "// nothing\n<control> default_path=x/\n", "no <region> found" },
        { "kit.txt", "<region> sample=a.wav key=36", "not a Hydrogen drumkit.xml or an SFZ file" },
        { "drumkit.xml", "<drumkit_info><name>x</name><instrumentList><instrument>", "broken XML" },
        { "other.xml", "<?xml version=\"1.0\"?><song/>", "not a Hydrogen drumkit" },
        { "deep.xml", juce::String::repeatedString ("<a>", 5000), "nested deeper than" },
        { "pi.xml", "<drumkit_info><name>a<?x</name></drumkit_info>", "a processing instruction inside the elements" },
        { "comment.xml", "<drumkit_info><name>a<!-- x</name></drumkit_info>", "a comment that never ends" },
    };
    for (const auto& c : cases)
    {
        const auto f = tmp.file (c.name);
        f.replaceWithText (c.text);
        // Every case writes to the same "never" folder, which is checked afterwards to show that
        // failed imports create nothing.
        const auto r = importKit (f, tmp.file ("never"));
        EXPECT_FALSE (r.ok) << c.name;
        EXPECT_NE (r.error.find (c.error.toStdString()), std::string::npos) << c.name << ": " << r.error;
    }
    EXPECT_FALSE (tmp.file ("never").exists());
}

TEST (KitImport, HydrogenLayersGainPitchPanAndMuteGroups)
{
    TempFolder tmp;
    // gone.wav is never written, so that layer must be reported as not found.
    for (const auto& [name, level] : std::vector<std::pair<const char*, float>> { { "soft.wav", 0.1f }, { "hard.wav", 0.9f }, { "hat.wav", 0.5f } })
        qora::test::writeConstant (tmp, name, level, 256);
    const auto xml = tmp.file ("drumkit.xml");
    // Kick has two velocity layers plus one missing file. Closed gives its pan as pan_L/pan_R.
    // Open has an unreadable volume and a bare filename. Nothing has no sample at all.
    xml.replaceWithText (R"(<?xml version="1.0"?>
<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit">
 <name>Tiny</name><author>Me</author>
 <instrumentList>
  <instrument><id>0</id><name>Kick</name><volume>0.8</volume><pan>-0.5</pan><pitchOffset>2</pitchOffset><gain>1</gain>
   <midiOutNote>36</midiOutNote><muteGroup>-1</muteGroup>
   <instrumentComponent><component_id>0</component_id><gain>1</gain>
    <layer><filename>soft.wav</filename><min>0</min><max>0.5</max><gain>0.5</gain><pitch>1</pitch></layer>
    <layer><filename>hard.wav</filename><min>0.5</min><max>1</max><gain>1</gain><pitch>1</pitch></layer>
    <layer><filename>gone.wav</filename><min>0</min><max>1</max></layer>
   </instrumentComponent>
  </instrument>
  <instrument><id>1</id><name>Closed</name><volume>1</volume><pan_L>1</pan_L><pan_R>0.5</pan_R><muteGroup>3</muteGroup>
   <layer><filename>hat.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0</pitch></layer></instrument>
  <instrument><id>2</id><name>Open</name><volume>nan</volume><filename>hat.wav</filename><muteGroup>3</muteGroup></instrument>
  <instrument><id>3</id><name>Nothing</name></instrument>
 </instrumentList>
</drumkit_info>)");
    const auto result = importKit (xml, tmp.file ("out"));
    ASSERT_TRUE (result.ok) << result.error;
    // Three pads: "Nothing" has no sample and gets no pad.
    EXPECT_EQ (result.pads, 3);
    EXPECT_EQ (result.layers, 4);
    EXPECT_TRUE (anyContains (result.unmapped, "Kick: sample not found 'gone.wav'"));
    EXPECT_TRUE (anyContains (result.unmapped, "Kick: layer gains differ"));
    EXPECT_TRUE (anyContains (result.unmapped, "Nothing: no sample"));

    DrumKit kit;
    ASSERT_TRUE (kit.load (result.kitFile));
    EXPECT_EQ (kit.getName(), "Tiny");
    EXPECT_EQ (kit.getAuthor(), "Me");
    const auto kick = kit.getPad (0).getParams();
    EXPECT_EQ (kick.name, "Kick");
    // Layer gains 0.5 and 1 average to 0.75, so the expected volume is 0.6.
    EXPECT_NEAR (kick.volume, 0.8f * 0.75f, 1.0e-6f); // instrument volume × the layers' mean gain
    EXPECT_EQ (kick.pan, -0.5f);
    // 3 matches the instrument's pitchOffset of 2 plus the pitch of 1 shared by both layers.
    EXPECT_EQ (kick.tune, 3.0f);
    // Hydrogen's 0–0.5 and 0.5–1 velocity bounds become slots 1–63 and 64–127.
    EXPECT_EQ (kit.getPad (0).getSlotLayer (0), (VelocityRange { 1, 63 }));
    EXPECT_EQ (kit.getPad (0).getSlotLayer (1), (VelocityRange { 64, 127 }));
    // Velocity 20 picks soft.wav (0.1), and 127 picks hard.wav (0.9).
    EXPECT_EQ (pickedLevel (kit.getPad (0), 20), 0.1f);
    EXPECT_EQ (pickedLevel (kit.getPad (0), 127), 0.9f);
    // No MIDI note: Hydrogen's own 36 + position, so Closed is on 37 (the rim pad) and Open on 38.
    const int closed = padWithNote (kit, 37), open = padWithNote (kit, 38);
    ASSERT_GE (closed, 0);
    ASSERT_GE (open, 0);
    // pan_L 1 and pan_R 0.5 are expected to read as -0.5 on the kit's pan scale.
    EXPECT_EQ (kit.getPad (closed).getParams().pan, -0.5f);
    // Both hats share Hydrogen mute group 3, which becomes choke group 1.
    EXPECT_EQ (kit.getPad (closed).getParams().chokeGroup, 1);
    EXPECT_EQ (kit.getPad (open).getParams().chokeGroup, 1);
    EXPECT_EQ (kit.getPad (open).getParams().volume, 1.0f); // an unreadable volume keeps the default
}

TEST (KitImport, EveryDebianHydrogenKitImportsWithItsSamples)
{
    // The message tells which packages provide the folder when it is missing.
    ASSERT_TRUE (debianKits.isDirectory()) << "the test command installs hydrogen-data and hydrogen-drumkits";
    struct Case
    {
        const char* kit;
        int pads, layers;
        std::vector<std::string> missing; // sample files the package itself lacks
    };
    const std::vector<Case> cases {
        { "Audiophob", 14, 14, {} },
        { "BJA_Pacific", 14, 86, {} },
        { "ColomboAcousticDrumkit", 16, 29, {} },
        { "ElectricEmpireKit", 16, 16, {} },
        { "ForzeeStereo", 16, 72, {} },
        { "GMRockKit", 16, 76, {} },
        { "Gimme A Hand 1.0", 14, 70, {} },
        { "HardElectro1", 16, 16, {} },
        { "Millo-Drums_v.1", 16, 16, {} },
        { "Millo_MultiLayered2", 15, 66, { "misc_Cowbell.flac", "emptySample.flac" } },
        { "Millo_MultiLayered3", 13, 40, {} },
        { "TR808EmulationKit", 16, 16, {} },
        { "The Black Pearl 1.0", 16, 76, {} },
        { "VariBreaks", 16, 16, {} },
        { "circAfrique v4", 16, 16, {} },
        { "rumpf_kit_z01_h2", 16, 16, {} },
    };
    // Every kit of the two packages the project installs has its row; kits other packages add
    // (a machine may have more) are imported too, without figures of their own.
    std::set<std::string> others;
    // Lists only the direct subfolders (non-recursive), one per installed kit.
    for (const auto& entry : juce::RangedDirectoryIterator (debianKits, false, "*", juce::File::findDirectories))
        others.insert (entry.getFile().getFileName().toStdString());
    for (const auto& c : cases)
        EXPECT_EQ (others.erase (c.kit), 1u) << "not installed: " << c.kit;
    for (const auto& other : others)
    {
        // Kits without a row are only parsed. Their figures are unknown, so they are not written.
        const auto parsed = parseHydrogenKit (debianKits.getChildFile (other).getChildFile ("drumkit.xml"));
        EXPECT_TRUE (parsed.error.empty()) << other << ": " << parsed.error;
    }

    for (const auto& c : cases)
    {
        TempFolder tmp;
        const auto xml = debianKits.getChildFile (c.kit).getChildFile ("drumkit.xml");
        const auto parsed = parseHydrogenKit (xml);
        ASSERT_TRUE (parsed.error.empty()) << c.kit << ": " << parsed.error;
        // Parsing and writing are called separately so the parsed instruments can be counted
        // against the written result.
        const auto result = writeKit (parsed, tmp.file ("out"));
        ASSERT_TRUE (result.ok) << c.kit << ": " << result.error;
        EXPECT_EQ (result.pads, c.pads) << c.kit;
        EXPECT_EQ (result.layers, c.layers) << c.kit;

        // Every instrument with a sample is on a pad or reported; no sample is missing but the
        // ones the package lacks.
        for (const auto& line : result.unmapped)
        {
            // Only "sample not found" lines are checked, and each must name a file listed in the
            // row's missing list.
            if (line.find ("sample not found") != std::string::npos)
            {
                EXPECT_TRUE (std::any_of (c.missing.begin(), c.missing.end(), [&] (const std::string& m) { return line.find (m) != std::string::npos; }))
                    << c.kit << ": " << line;
            }
        }
        int withSamples = 0;
        for (const auto& instrument : parsed.instruments)
            withSamples += instrument.samples.empty() ? 0 : 1;
        const auto noPad = std::count_if (result.unmapped.begin(), result.unmapped.end(),
                                          [] (const std::string& l) { return l.find ("no free pad") != std::string::npos; });
        // Every instrument with at least one sample is either on a pad or reported with "no free
        // pad".
        EXPECT_EQ (withSamples, result.pads + (int) noPad) << c.kit;

        DrumKit kit;
        // The log is captured during load, so any unreadable or missing sample warning fails the
        // kit.
        qora::test::LogCapture log;
        ASSERT_TRUE (kit.load (result.kitFile)) << c.kit;
        EXPECT_FALSE (log.contains (spdlog::level::warn, "sample not found")) << c.kit;
        EXPECT_FALSE (log.contains (spdlog::level::err, "DrumPad: cannot read")) << c.kit;
        int loaded = 0;
        for (int p = 0; p < DrumKit::numPads; ++p)
            loaded += kit.getPad (p).hasSample() ? 1 : 0;
        EXPECT_EQ (loaded, c.pads) << c.kit;
    }
}

TEST (KitImport, TheLibraryImportReusesItsOwnFolderAndNeverReplacesAnotherKit)
{
    TempFolder tmp;
    const auto home = tmp.file ("home");
    home.getChildFile (".config").createDirectory();
    // Points the documents folder at $HOME/Documents, so the library resolves to
    // Documents/QORA/Kits inside the temporary home.
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    const auto library = home.getChildFile ("Documents/QORA/Kits");
    const char* previousHome = std::getenv ("HOME");
    // If HOME was unset, it is later set to an empty string rather than removed.
    const std::string savedHome = previousHome != nullptr ? previousHome : "";
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto sfz = sfzWithSamples (tmp, "inheritance.sfz", { { "kick a.wav", 0.1f }, { "kick b.wav", 0.2f }, { "kick hard.wav", 0.3f } });
    // A kit of the user's own already has the name.
    library.getChildFile ("inheritance").createDirectory();
    library.getChildFile ("inheritance/kit.json").replaceWithText (R"({"name":"mine","description":"by hand"})");

    const auto first = importIntoLibrary (sfz);
    const auto again = importIntoLibrary (sfz);
    // HOME is restored before any ASSERT, so a failing check cannot return early with HOME still
    // changed.
    setenv ("HOME", savedHome.c_str(), 1);

    ASSERT_TRUE (first.ok) << first.error;
    // The taken name makes the first import go to "inheritance (2)".
    EXPECT_EQ (first.kitFile, library.getChildFile ("inheritance (2)/kit.json"));
    EXPECT_EQ (again.kitFile, first.kitFile); // the same file's import is written again in place
    EXPECT_EQ (library.getChildFile ("inheritance/kit.json").loadFileAsString(), R"({"name":"mine","description":"by hand"})");
    EXPECT_FALSE (library.getChildFile ("inheritance (3)").exists());
}
