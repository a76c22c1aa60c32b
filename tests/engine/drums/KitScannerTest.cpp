/*
 * Tests KitScanner with HOME pointed at a temporary tree, so the user folders resolve inside it.
 * It covers the standard folder list, scanning kit.json folders in a sorted order with unreadable
 * files warned about, the generated factory kit, and listing Hydrogen kits and SFZ files as
 * importable. The importable list is kept apart from the kit.json scan, which still returns only
 * kit.json kits. ScopedHome must outlive every scan that reads the user folders.
 */
#include "engine/drums/DrumKit.h"
#include "engine/drums/KitScanner.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qora;
using qora::test::TempFolder;

namespace
{
// Writes the text byte for byte, so empty and invalid kit.json files can be made on purpose.
void kitAt (const juce::File& folder, const std::string& text)
{
    folder.createDirectory();
    folder.getChildFile ("kit.json").replaceWithData (text.data(), text.size());
}

/** Points HOME at a folder for the life of the object (JUCE resolves the user folders from it). */
struct ScopedHome
{
    // Stays empty when HOME was unset, so the destructor then sets HOME to an empty string.
    std::string previous;
    explicit ScopedHome (const juce::File& home)
    {
        if (const char* h = std::getenv ("HOME"))
            previous = h;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", previous.c_str(), 1); }
};
} // namespace

TEST (KitScanner, StandardFolderBesideTheExecutable)
{
    const auto folders = KitScanner::standardFolders();
    // Three folders: the first is Resources/Kits beside the executable, and the other two both end
    // in QORA/Kits.
    ASSERT_EQ (folders.size(), 3u);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (folders[0], self.getParentDirectory().getChildFile ("Resources/Kits"));
    EXPECT_TRUE (folders[1].getFullPathName().endsWith ("QORA/Kits"));
    EXPECT_TRUE (folders[2].getFullPathName().endsWith ("QORA/Kits"));
}

TEST (KitScanner, ScanOrderDeduplicationAndHeaders)
{
    TempFolder tmp;
    const auto home = tmp.file ("home");
    home.getChildFile (".config").createDirectory();
    // Music and documents are one folder here: the kits in it are reached twice.
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Documents\"\n");
    const auto docsKits = home.getChildFile ("Documents/QORA/Kits");
    docsKits.createDirectory();
    // Alpha has every header field, and these are read back at kits[0].
    kitAt (docsKits.getChildFile ("A"), R"({"name":"Alpha","author":"x","version":"2.0","description":"d"})");

    const auto user = tmp.file ("user");
    // A second kit named "Alpha" in another folder is kept, and the tie is broken by folder.
    kitAt (user.getChildFile ("alpha2"), R"({"name":"Alpha"})");
    kitAt (user.getChildFile ("b"), R"({"name":"beta"})");
    kitAt (user.getChildFile ("z"), R"({"name":"Zed"})");
    // Without a name the kit is listed under its folder name, and its author is still read.
    kitAt (user.getChildFile ("noname"), R"({"author":"anon"})");
    // A non-string name, text that is not JSON and an empty file are all skipped. Only the first
    // two are warned about.
    kitAt (user.getChildFile ("broken"), R"({"name":5})");
    kitAt (user.getChildFile ("notjson"), "nope");
    kitAt (user.getChildFile ("empty"), "");
    // A folder without kit.json is not a kit and is passed over.
    user.getChildFile ("no-kit-here").createDirectory();
    // A kit.json directly in a scan folder makes that folder a kit itself ("Top").
    kitAt (user, R"({"name":"Top"})");

    ScopedHome scopedHome (home);
    qora::test::LogCapture log;
    // docsKits is given explicitly and is also reached through the user folders. The folder that
    // does not exist must not stop the scan.
    const KitScanner scanner ({ user, docsKits, tmp.file ("does-not-exist") });
    const auto kits = scanner.scan();

    std::vector<std::pair<std::string, juce::File>> got;
    for (const auto& k : kits)
        got.emplace_back (k.name, k.folder);
    // By name with case ignored (as people read a list), then by folder.
    const std::vector<std::pair<std::string, juce::File>> expected {
        { "Alpha", docsKits.getChildFile ("A") }, { "Alpha", user.getChildFile ("alpha2") }, { "beta", user.getChildFile ("b") },
        { "noname", user.getChildFile ("noname") }, { "Top", user }, { "Zed", user.getChildFile ("z") },
    };
    EXPECT_EQ (got, expected);
    EXPECT_EQ (kits[0].author, "x");
    EXPECT_EQ (kits[0].version, "2.0");
    EXPECT_EQ (kits[0].description, "d");
    EXPECT_EQ (kits[0].kitFile, docsKits.getChildFile ("A/kit.json"));
    EXPECT_EQ (kits[3].author, "anon");
    EXPECT_TRUE (log.contains (spdlog::level::warn, "KitScanner: failed to parse '" + user.getChildFile ("broken/kit.json").getFullPathName().toStdString() + "'"));
    EXPECT_TRUE (log.contains (spdlog::level::warn, "KitScanner: failed to parse '" + user.getChildFile ("notjson/kit.json").getFullPathName().toStdString() + "'"));
    EXPECT_FALSE (log.contains ("empty/kit.json"));
    // 6 counts the Documents kit once, although it is reached by more than one path.
    EXPECT_TRUE (log.contains (spdlog::level::info, "KitScanner: found 6 kit(s)"));
}

TEST (KitScanner, FactoryKitFromTheGeneratorLoads)
{
    // The factory kit is generated into the build tree, and the test is skipped when it has not
    // been built.
    const juce::File factory (juce::String (MORVA_BINARY_DIR) + "/factory-kits");
    if (! factory.isDirectory())
        GTEST_SKIP() << "the factory kit is built with the plug-in";

    const auto kits = KitScanner ({ factory }).scan();
    ASSERT_EQ (kits.size(), 1u);
    EXPECT_EQ (kits[0].name, "MORVA - Factory");

    DrumKit kit;
    qora::test::LogCapture log;
    ASSERT_TRUE (kit.load (kits[0].kitFile));
    EXPECT_FALSE (log.contains (spdlog::level::warn, "DrumKit:"));
    // These pads hold one sample each, and pad 1 holds two.
    for (int pad : { 0, 2, 3, 4, 6, 7, 9, 10 })
        EXPECT_EQ (kit.getPad (pad).getSampleCount(), 1) << pad;
    EXPECT_EQ (kit.getPad (1).getSampleCount(), 2);
    // The closed hat cuts the open one off; nothing else is in a choke group.
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        EXPECT_EQ (kit.getPad (pad).getParams().chokeGroup, pad == 2 || pad == 3 ? 1 : 0) << pad;
    // A demo loop ships inside the factory kit's folder.
    EXPECT_TRUE (kits[0].folder.getChildFile ("MORVA Demo Loop 96 BPM.wav").existsAsFile());
}

TEST (KitScanner, HydrogenKitsAndSfzFilesAreListedAsImportable)
{
    TempFolder tmp;
    const auto home = tmp.file ("home");
    home.getChildFile (".config").createDirectory();
    // Music is a separate folder here, so only Documents/QORA/Kits holds SFZ files.
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    const auto docsKits = home.getChildFile ("Documents/QORA/Kits");
    kitAt (docsKits.getChildFile ("Own"), R"({"name":"Own"})");
    // An SFZ inside one of our kit folders is listed as importable too, named after the file.
    docsKits.getChildFile ("Own/loose.sfz").replaceWithText ("<region> sample=a.wav key=36");
    docsKits.getChildFile ("top.sfz").replaceWithText ("<region> sample=a.wav key=36");
    docsKits.getChildFile ("a/b").createDirectory();
    // Two levels below the kit folder, and expected not to be listed.
    docsKits.getChildFile ("a/b/too-deep.sfz").replaceWithText ("<region> sample=a.wav key=36");

    const auto userHydrogen = home.getChildFile (".hydrogen/data/drumkits");
    userHydrogen.getChildFile ("Rock").createDirectory();
    userHydrogen.getChildFile ("Rock/drumkit.xml").replaceWithText (
        "<?xml version=\"1.0\"?><drumkit_info><name>Rock &amp; Roll</name><author>Me</author><instrumentList/></drumkit_info>");
    userHydrogen.getChildFile ("Unnamed").createDirectory();
    // With no <name> element, the kit is listed under its folder name "Unnamed".
    userHydrogen.getChildFile ("Unnamed/drumkit.xml").replaceWithText ("<drumkit_info><instrumentList/></drumkit_info>");
    // A folder without drumkit.xml is not listed.
    userHydrogen.getChildFile ("NoXml").createDirectory();

    ScopedHome scopedHome (home);
    KitScanner scanner;
    // The user's ~/.hydrogen folder comes before the system folder, and the list is public so the
    // test can trim it.
    ASSERT_EQ (scanner.hydrogenFolders.size(), 2u);
    EXPECT_EQ (scanner.hydrogenFolders[0], userHydrogen);
    EXPECT_EQ (scanner.hydrogenFolders[1], juce::File ("/usr/share/hydrogen/data/drumkits"));
    scanner.hydrogenFolders.resize (1); // the system's kits are left out of this test

    const auto kits = scanner.scanImportable();
    std::vector<std::pair<std::string, juce::File>> got;
    for (const auto& k : kits)
    {
        EXPECT_TRUE (k.importable) << k.name;
        got.emplace_back (k.name, k.kitFile);
    }
    const std::vector<std::pair<std::string, juce::File>> expected { // case ignored, as in the kit list
        { "loose", docsKits.getChildFile ("Own/loose.sfz") },
        { "Rock & Roll", userHydrogen.getChildFile ("Rock/drumkit.xml") },
        { "top", docsKits.getChildFile ("top.sfz") },
        { "Unnamed", userHydrogen.getChildFile ("Unnamed/drumkit.xml") },
    };
    EXPECT_EQ (got, expected);
    // kits[1] is "Rock & Roll", whose author comes from the XML.
    EXPECT_EQ (kits[1].author, "Me");

    // The kit.json scan is what it was: importable files are not kits of ours.
    const auto own = scanner.scan();
    ASSERT_EQ (own.size(), 1u);
    EXPECT_FALSE (own[0].importable);
}
