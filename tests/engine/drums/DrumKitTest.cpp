/*
 * Tests reading and writing kit.json for a DrumKit: exact file formatting, and which pad settings
 * survive a save and load. Also covered are duplicate or missing pad indexes, missing samples,
 * wrong value types, malformed velocity layers and failures that must leave the kit unchanged.
 * Documents are written straight to disk with writeKitJson and warnings are read back from a
 * LogCapture. One stress test races two loaders on a pad. It checks that the last announcement
 * names the sample that stayed.
 */
#include "DrumTestKit.h"
#include "engine/drums/DrumKit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

using namespace qora;
using qora::test::TempFolder;

namespace
{
// Creates the folder if needed and overwrites kit.json with the text byte for byte, so a test can
// feed broken or non-object JSON.
juce::File writeKitJson (const juce::File& folder, const std::string& text)
{
    folder.createDirectory();
    auto f = folder.getChildFile ("kit.json");
    f.replaceWithData (text.data(), text.size());
    return f;
}
} // namespace

TEST (DrumKitFile, SaveWritesSortedIndentedCrLfWithWidenedFloatsAndLoadRestores)
{
    TempFolder tmp;
    const auto samples = tmp.file ("samples");
    samples.createDirectory();
    const auto a = qora::test::writeConstant (tmp, "a.wav", 0.1f, 64);
    const auto b = samples.getChildFile ("b.wav");
    // b sits in a sibling "samples" folder, so, seen from the kit folder, the saved paths become
    // "../samples/b.wav" and "../a.wav".
    a.copyFileTo (b);

    DrumKit kit;
    kit.setAuthor ("Ünïcode Author");
    ASSERT_TRUE (kit.loadSample (2, b, { 1, 63 }));
    ASSERT_TRUE (kit.addVariation (2, a, { 64, 127 }));
    ASSERT_TRUE (kit.loadSample (3, a)); // no ranges: no "layers"
    auto p = kit.getPad (2).getParams();
    p.name = "Hat";
    p.volume = 0.1f;
    p.pan = -0.3f;
    p.tune = 7.5f;
    p.decay = 0.25f;
    p.startTrim = 0.125f;
    p.endTrim = 0.75f;
    p.playbackMode = PlaybackMode::loop;
    p.velocityCurve = VelocityCurve::exponential;
    p.rrMode = RoundRobinMode::randomNoRepeat;
    p.compressor = { -20.0f, 8.0f, 1.0f, 100.0f, 3.0f, true };
    p.eq.enabled = true;
    p.eq.midPeak = { 2500.0f, -3.0f, 2.0f };
    p.saturation = { 0.8f, SaturationType::tube, true };
    p.velFilter = { true, 300.0f, 9000.0f, 1.5f };
    // Not part of kit.json: come back as defaults.
    p.muted = true;
    p.chokeGroup = 2;
    p.polyphony = 1;
    p.sendA = 0.5f;
    p.colour = 0x123456;
    kit.getPad (2).setParams (p);

    const auto kitFolder = tmp.file ("kit");
    qora::test::LogCapture log;
    // An empty name saves under the kit's current name.
    const auto written = kit.save (kitFolder, "");
    ASSERT_EQ (written, kitFolder.getChildFile ("kit.json"));
    EXPECT_TRUE (log.contains (spdlog::level::info, "DrumKit: saved kit to '" + written.getFullPathName().toStdString() + "'"));

    juce::MemoryBlock raw;
    written.loadFileAsData (raw);
    const std::string text ((const char*) raw.getData(), raw.getSize());
    const auto doc = nlohmann::json::parse (text);
    std::string expected = doc.dump (4);
    std::string crlf;
    for (char c : expected)
        crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);
    // nlohmann's default object is a std::map, so dump(4) gives sorted keys with 4-space indent.
    // Turning each LF into CR LF must then match the file exactly.
    EXPECT_EQ (text, crlf); // 4 spaces, sorted keys, CR LF, no BOM
    // A float q of 0.707 is written as its exact double value, not as the short decimal.
    EXPECT_NE (text.find ("\"q\": 0.7070000171661377"), std::string::npos);
    EXPECT_EQ (doc["name"], "Untitled Kit"); // empty name: the kit's current name
    EXPECT_EQ (doc["version"], "1.0");
    EXPECT_EQ (doc["pads"].size(), 16u);
    EXPECT_EQ (doc["pads"][2]["samples"], (nlohmann::json { "../samples/b.wav", "../a.wav" }));
    EXPECT_EQ (doc["pads"][2]["layers"], nlohmann::json::parse (R"([{"velHi":63,"velLo":1},{"velHi":127,"velLo":64}])"));
    EXPECT_FALSE (doc["pads"][3].contains ("layers"));
    // The saved volume is the widened float 0.1f, not the double 0.1.
    EXPECT_EQ (doc["pads"][2]["volume"], (double) 0.1f);
    EXPECT_EQ (doc["pads"][2]["playbackMode"], "loop");
    EXPECT_EQ (doc["pads"][2]["index"], 2);

    DrumKit loaded;
    ASSERT_TRUE (loaded.load (written));
    EXPECT_EQ (loaded.getAuthor(), "Ünïcode Author");
    // The kit's folder becomes the folder of the loaded kit.json.
    EXPECT_EQ (loaded.getFolder(), kitFolder);
    const auto q = loaded.getPad (2).getParams();
    EXPECT_EQ (q.name, "Hat");
    EXPECT_EQ (q.volume, 0.1f);
    EXPECT_EQ (q.pan, -0.3f);
    EXPECT_EQ (q.tune, 7.5f);
    EXPECT_EQ (q.startTrim, 0.125f);
    EXPECT_EQ (q.playbackMode, PlaybackMode::loop);
    EXPECT_EQ (q.velocityCurve, VelocityCurve::exponential);
    EXPECT_EQ (q.rrMode, RoundRobinMode::randomNoRepeat);
    EXPECT_EQ (q.compressor.threshold, -20.0f);
    EXPECT_TRUE (q.compressor.enabled);
    EXPECT_EQ (q.eq.midPeak.freq, 2500.0f);
    EXPECT_EQ (q.saturation.type, SaturationType::tube);
    EXPECT_EQ (q.velFilter.resonance, 1.5f);
    EXPECT_FALSE (q.muted);
    EXPECT_EQ (q.chokeGroup, 2); // kit.json keeps the choke group it has always been read from
    EXPECT_EQ (q.polyphony, 0);
    EXPECT_EQ (q.sendA, 0.0f);
    EXPECT_EQ (q.colour, 0xFF4444u); // the pad's table colour
    EXPECT_EQ (loaded.getPad (2).getSampleCount(), 2);
    EXPECT_EQ (loaded.getPad (2).getSampleFile (0), b);
    EXPECT_EQ (loaded.getPad (2).getSampleFile (1), a);
    EXPECT_EQ (loaded.getPad (2).getSlotLayer (0), (VelocityRange { 1, 63 }));
    EXPECT_EQ (loaded.getPad (2).getSlotLayer (1), (VelocityRange { 64, 127 }));
    EXPECT_EQ (loaded.getPad (2).getLayerCount(), 2);
    EXPECT_FALSE (loaded.getPad (3).getSlotLayer (0).isSet());
    EXPECT_EQ (loaded.getPad (0).getParams().name, "Kick");

    // A variation whose file has gone is written as an empty string.
    b.deleteFile();
    kit.save (kitFolder, "Renamed");
    const auto again = nlohmann::json::parse (kitFolder.getChildFile ("kit.json").loadFileAsString().toStdString());
    // The empty string keeps the missing variation's position, so the layers that follow still
    // line up with their samples.
    EXPECT_EQ (again["pads"][2]["samples"], (nlohmann::json { "", "../a.wav" }));
    EXPECT_EQ (again["name"], "Renamed");
    EXPECT_EQ (kit.getName(), "Untitled Kit"); // saving does not rename the kit
}

TEST (DrumKitFile, LoadRulesForIndexesSamplesAndWords)
{
    TempFolder tmp;
    const auto folder = tmp.file ("k");
    folder.createDirectory();
    qora::test::writeConstant (tmp, "k/one.wav", 0.1f, 64);
    qora::test::writeConstant (tmp, "k/two.wav", 0.2f, 64);
    const auto keep = qora::test::writeConstant (tmp, "keep.wav", 0.3f, 64);

    DrumKit kit;
    ASSERT_TRUE (kit.loadSample (5, keep));
    auto p = kit.getPad (7).getParams();
    p.volume = 0.2f;
    kit.getPad (7).setParams (p);

    const auto file = writeKitJson (folder, R"({
        "name": "Rules", "author": "me",
        "pads": [
            { "index": 4, "samples": ["one.wav"] },
            { "index": 4, "volume": 0.5, "samples": ["two.wav", "one.wav"] },
            { "playbackMode": "Loop", "sample": "one.wav", "tune": 3 },
            { "index": 5, "samples": ["gone.wav", 7] },
            { "index": 16, "name": "skipped" }
        ]})");
    qora::test::LogCapture log;
    std::vector<float> progress;
    ASSERT_TRUE (kit.load (file, [&] (float f) { progress.push_back (f); }));
    // There are five pad entries, so progress advances in steps of 0.2 from 0 to 1, one per entry,
    // the skipped index 16 included.
    EXPECT_EQ (progress, (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f }));
    EXPECT_EQ (kit.getName(), "Rules");
    EXPECT_TRUE (log.contains (spdlog::level::info, "DrumKit: loaded kit 'Rules' from '" + folder.getFullPathName().toStdString() + "'"));

    // Duplicate index: the later entry wins and its first sample replaces the earlier one's.
    EXPECT_EQ (kit.getPad (4).getParams().volume, 0.5f);
    // The later entry for index 4 loads both of its samples.
    EXPECT_EQ (kit.getPad (4).getSampleCount(), 2);
    EXPECT_EQ (kit.getPad (4).getSampleName (0), "two");
    // No index: its place in the list (2); "Loop" is not a word, so oneshot; "sample" is read.
    EXPECT_EQ (kit.getPad (2).getParams().tune, 3.0f);
    EXPECT_EQ (kit.getPad (2).getParams().playbackMode, PlaybackMode::oneshot);
    EXPECT_EQ (kit.getPad (2).getSampleName (0), "one");
    // All samples missing: the pad keeps what it had, with a warning.
    EXPECT_EQ (kit.getPad (5).getSampleName (0), "keep");
    EXPECT_TRUE (log.contains (spdlog::level::warn, "DrumKit: sample not found for pad 5: 'gone.wav'"));
    // Pads not mentioned get their defaults back.
    EXPECT_EQ (kit.getPad (7).getParams().volume, 1.0f);
    EXPECT_EQ (kit.getPad (15).getParams().name, "Ride 2");

    // "pads": [] resets every pad but keeps the samples.
    ASSERT_TRUE (kit.load (writeKitJson (folder, R"({"pads": []})")));
    // A document without "name" sets the default kit name.
    EXPECT_EQ (kit.getName(), "Untitled Kit");
    EXPECT_EQ (kit.getPad (4).getParams().volume, 1.0f);
    EXPECT_EQ (kit.getPad (4).getSampleCount(), 2);
}

TEST (DrumKitFile, BrokenDocumentsLeaveTheKitAsItWas)
{
    TempFolder tmp;
    DrumKit kit;
    kit.setName ("Before");
    qora::test::LogCapture log;
    const auto missing = tmp.file ("nowhere/kit.json");
    EXPECT_FALSE (kit.load (missing));
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumKit: kit.json not found: '" + missing.getFullPathName().toStdString() + "'"));

    const auto notJson = writeKitJson (tmp.file ("bad"), "{ \"name\": \"Half");
    EXPECT_FALSE (kit.load (notJson));
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumKit: parse error in '" + notJson.getFullPathName().toStdString() + "': "));
    // A parse error leaves the name set before the load.
    EXPECT_EQ (kit.getName(), "Before");

    // Saving where no folder can be made.
    const auto blocker = tmp.file ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    // A failed save returns an empty File rather than a path.
    EXPECT_EQ (kit.save (blocker.getChildFile ("kit"), "x"), juce::File());
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumKit: cannot create directory"));
}

TEST (DrumKitFile, WrongValueTypesFallBackPerValueWithAWarningNamingTheKey)
{
    struct Case
    {
        const char* document;
        const char* key; // named in the warning
        std::function<void (const DrumKit&)> check;
    };
    // Each bad value falls back to its default while its neighbours still load. A string volume
    // still lets pan 0.5 load. A number in "pads" skips just that entry. "pads" given as an object
    // is ignored, but "name" is kept.
    const std::vector<Case> cases {
        { R"({"pads":[{"volume":"loud","pan":0.5}]})", "pads[0].volume",
          [] (const DrumKit& k) { EXPECT_EQ (k.getPad (0).getParams().volume, 1.0f); EXPECT_EQ (k.getPad (0).getParams().pan, 0.5f); } },
        { R"({"pads":[7,{"index":1,"tune":2}]})", "pads[0]", [] (const DrumKit& k) { EXPECT_EQ (k.getPad (1).getParams().tune, 2.0f); } },
        { R"({"name":"Kept","pads":{"index":1}})", "pads", [] (const DrumKit& k) { EXPECT_EQ (k.getName(), "Kept"); } },
        { R"({"pads":[{"compressor":[1,2],"eq":{"enabled":true,"midPeak":"x"},"saturation":{"drive":0.9}}]})", "pads[0].compressor",
          [] (const DrumKit& k)
          {
              const auto p = k.getPad (0).getParams();
              EXPECT_FALSE (p.compressor.enabled);
              EXPECT_TRUE (p.eq.enabled);
              EXPECT_EQ (p.eq.midPeak.freq, 1000.0f);
              EXPECT_FLOAT_EQ (p.saturation.drive, 0.9f);
          } },
        { R"({"pads":[{"eq":{"midPeak":"x"}}]})", "pads[0].eq.midPeak", [] (const DrumKit&) {} },
        { R"({"pads":[{"velFilter":{"enabled":1}}]})", "pads[0].velFilter.enabled",
          [] (const DrumKit& k) { EXPECT_FALSE (k.getPad (0).getParams().velFilter.enabled); } },
        { R"({"name":5,"pads":[{"index":"2","name":3,"midiNote":"C1","playbackMode":2}]})", "pads[0].index",
          [] (const DrumKit& k)
          {
              EXPECT_EQ (k.getName(), "Untitled Kit");
              EXPECT_EQ (k.getPad (0).getParams().name, "Kick");
              EXPECT_EQ (k.getPad (0).getParams().midiNote, 36);
          } },
        { R"([1,2,3])", "(document)", [] (const DrumKit& k) { EXPECT_EQ (k.getPad (3).getParams().name, "Open HH"); } },
    };
    for (const auto& c : cases)
    {
        TempFolder tmp;
        DrumKit kit;
        qora::test::LogCapture log;
        // Wrong types still count as a successful load; only the warning reports them.
        EXPECT_TRUE (kit.load (writeKitJson (tmp.file ("k"), c.document))) << c.document;
        EXPECT_TRUE (log.contains (spdlog::level::warn, std::string ("DrumKit: unexpected type for '") + c.key + "'")) << c.document;
        c.check (kit);
    }
}

TEST (DrumKitLoadStress, AnnouncementsFollowTheOrderThePadReallyChanged)
{
    TempFolder tmp;
    const auto a = qora::test::writeConstant (tmp, "first.wav", 0.1f, 4096);
    const auto b = qora::test::writeConstant (tmp, "second.wav", 0.2f, 4096);
    const auto broken = tmp.file ("broken.wav");
    broken.replaceWithText ("not audio");

    DrumKit kit;
    int announced = 0;
    // An out-of-range pad and an unreadable file both fail without calling the announcement.
    EXPECT_FALSE (kit.loadSampleInOrder (16, a, [&] { ++announced; }));
    EXPECT_FALSE (kit.loadSampleInOrder (3, broken, [&] { ++announced; }));
    EXPECT_EQ (announced, 0); // nothing loaded, nothing said

    // Two loaders race on one pad: the last name announced is always the sample that stayed.
    for (int round = 0; round < 40; ++round)
    {
        std::mutex lock;
        std::string lastAnnounced;
        const auto loader = [&] (const juce::File& f) {
            return std::thread ([&, f] {
                kit.loadSampleInOrder (3, f, [&] {
                    std::this_thread::sleep_for (std::chrono::milliseconds (2)); // a slow announcement
                    std::lock_guard<std::mutex> g (lock);
                    lastAnnounced = f.getFileNameWithoutExtension().toStdString();
                });
            });
        };
        auto t1 = loader (a);
        auto t2 = loader (b);
        t1.join();
        t2.join();
        ASSERT_EQ (kit.getPad (3).getSampleCount(), 1);
        // The announcement that finished last names the file the pad actually holds.
        EXPECT_EQ (lastAnnounced, juce::File (kit.getPad (3).getSampleFile (0)).getFileNameWithoutExtension().toStdString())
            << "round " << round;
    }
}

TEST (DrumKitFile, LayersFollowSamplesByPositionAndMalformedOnesGiveNoRange)
{
    struct Case
    {
        const char* layers;                 // the pad's "layers" value ("" for none)
        std::vector<VelocityRange> expected; // per loaded slot (one.wav, two.wav)
        const char* warning;                // "" when nothing is malformed
    };
    // Any malformed entry drops all ranges for the pad. Examples are lo above hi, a value outside
    // 1..127, a string, a non-integer or a non-object. Too many entries keep the ranges for the
    // samples that exist and warn.
    const Case cases[] {
        { "", { {}, {} }, "" },
        { R"([{"velLo":1,"velHi":40},{"velLo":41,"velHi":127}])", { { 1, 40 }, { 41, 127 } }, "" },
        { R"([{"velLo":1,"velHi":40}])", { { 1, 40 }, {} }, "" }, // shorter: the rest get none
        { R"({"velLo":1})", { {}, {} }, "DrumKit: 'pads[0].layers' is not an array" },
        { R"([{"velLo":50,"velHi":20},{"velLo":0,"velHi":127}])", { {}, {} }, "DrumKit: 'pads[0].layers[0]' is not a velocity range" },
        { R"([{"velLo":1,"velHi":128},{"velLo":"1","velHi":9}])", { {}, {} }, "DrumKit: 'pads[0].layers[1]' is not a velocity range" },
        { R"([7,{"velLo":3.5,"velHi":9}])", { {}, {} }, "DrumKit: 'pads[0].layers[0]' is not a velocity range" },
        { R"([{"velLo":1,"velHi":9},{"velLo":10,"velHi":20},{"velLo":21,"velHi":30}])", { { 1, 9 }, { 10, 20 } },
          "DrumKit: 'pads[0].layers' holds 3 entries for 2 samples" },
    };
    for (const auto& c : cases)
    {
        TempFolder tmp;
        tmp.file ("k").createDirectory();
        qora::test::writeConstant (tmp, "k/one.wav", 0.1f, 64);
        qora::test::writeConstant (tmp, "k/two.wav", 0.2f, 64);
        std::string doc = R"({"pads":[{"samples":["one.wav","two.wav"])";
        // An empty C string (first char 0) means the case adds no "layers" key.
        if (*c.layers != 0)
            doc += std::string (R"(,"layers":)") + c.layers;
        doc += "}]}";
        DrumKit kit;
        qora::test::LogCapture log;
        ASSERT_TRUE (kit.load (writeKitJson (tmp.file ("k"), doc))) << doc;
        ASSERT_EQ (kit.getPad (0).getSampleCount(), 2) << doc;
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ (kit.getPad (0).getSlotLayer (slot), c.expected[(size_t) slot]) << doc << " slot " << slot;
        if (*c.warning != 0)
        {
            EXPECT_TRUE (log.contains (spdlog::level::warn, c.warning)) << doc;
        }
        else
        {
            // A well-formed document must log no DrumKit warning at all.
            EXPECT_EQ (log.count (spdlog::level::warn, "DrumKit: "), 0) << doc;
        }
    }

    // A non-string sample keeps its place: the layer of "two.wav" is the third element.
    TempFolder tmp;
    tmp.file ("k").createDirectory();
    qora::test::writeConstant (tmp, "k/two.wav", 0.2f, 64);
    DrumKit kit;
    ASSERT_TRUE (kit.load (writeKitJson (tmp.file ("k"), R"({"pads":[{"samples":[7,"gone.wav","two.wav"],
        "layers":[{"velLo":1,"velHi":2},{"velLo":3,"velHi":4},{"velLo":5,"velHi":6}]}]})")));
    // Only two.wav loads, and it takes the third range {5, 6}. Layers match entries of the samples
    // array by position, skipped entries included.
    EXPECT_EQ (kit.getPad (0).getSlotLayer (0), (VelocityRange { 5, 6 }));
}
