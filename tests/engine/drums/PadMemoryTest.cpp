// What pads hold stays bounded: one file named many times is decoded once and shared, one sample
// is refused past its size limit, a kit past its decoded-memory budget, each with a line naming
// the file; files a kit names but that cannot be loaded are kept by the next kit.json.

#include "DrumTestKit.h"
#include "engine/drums/DrumKit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace qora;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
/** The buffer a hit of pad `index` plays now (each slot in turn: sequential round robin). */
const SampleBuffer* played (DrumKit& kit, int index)
{
    double rate = 0.0;
    return kit.getPad (index).pickSample (rate).get();
}

juce::File writeKitJson (const juce::File& folder, const nlohmann::json& doc)
{
    folder.createDirectory();
    const auto f = folder.getChildFile ("kit.json");
    f.replaceWithText (doc.dump());
    return f;
}

/** An 8-bit mono WAV of `frames` frames of silence, written without decoding anything. */
juce::File writeLong8BitWav (const juce::File& file, int64_t frames)
{
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100);
    out.writeShort (1);
    out.writeShort (8);
    out.write ("data", 4);
    out.writeInt ((int) frames);
    std::vector<char> silence (1 << 20, (char) 0x80);
    for (int64_t done = 0; done < frames; done += (int64_t) silence.size())
        out.write (silence.data(), (size_t) std::min<int64_t> ((int64_t) silence.size(), frames - done));
    return file;
}
} // namespace

TEST (PadMemory, AFileNamedOnEverySlotIsDecodedOnceAndShared)
{
    TempFolder tmp;
    tmp.file ("kit").createDirectory();
    const auto big = qora::test::writeConstant (tmp, "kit/big.wav", 0.5f, 20000);
    const auto other = qora::test::writeConstant (tmp, "kit/other.wav", 0.25f, 20000);
    nlohmann::json pads = nlohmann::json::array();
    for (int i = 0; i < DrumKit::numPads; ++i)
        pads.push_back ({ { "index", i }, { "samples", std::vector<std::string> ((size_t) DrumPad::maxVariations, "big.wav") } });
    pads[3]["samples"][5] = "other.wav";

    DrumKit kit;
    ASSERT_TRUE (kit.load (writeKitJson (tmp.file ("kit"), { { "pads", pads } })));
    std::set<const SampleBuffer*> buffers;
    for (int i = 0; i < DrumKit::numPads; ++i)
    {
        ASSERT_EQ (kit.getPad (i).getSampleCount(), DrumPad::maxVariations) << i;
        for (int slot = 0; slot < DrumPad::maxVariations; ++slot)
            buffers.insert (played (kit, i));
    }
    EXPECT_EQ (buffers.size(), 2u); // big.wav once for 127 slots, other.wav once

    // A file written again under its name is decoded anew, not taken from what the old one left.
    const auto before = played (kit, 0);
    ASSERT_TRUE (qora::test::writeWav (big, qora::test::makeSine (1, 30000, 44100.0, 100.0), 44100.0));
    ASSERT_TRUE (kit.loadSample (15, big));
    const auto after = played (kit, 15);
    EXPECT_NE (after, before);
    EXPECT_EQ (after->getNumSamples(), 30000);
}

TEST (PadMemory, OneSamplePastItsLimitAndAKitPastItsBudgetAreRefusedByName)
{
    TempFolder tmp;
    LogCapture log;
    DrumKit kit;

    // 2^25 + 1 frames: one more than a pad sample may decode to (a 32 MB file, 128 MiB decoded).
    const auto tooLong = writeLong8BitWav (tmp.file ("too-long.wav"), DrumPad::maxSampleSamples + 1);
    EXPECT_FALSE (kit.loadSample (0, tooLong));
    EXPECT_TRUE (log.contains (spdlog::level::err, "DrumPad: cannot read '" + tooLong.getFullPathName().toStdString()
                                                       + "' (declared size 33554433 frames"));
    EXPECT_FALSE (kit.getPad (0).hasSample());

    // A budget of 10000 samples: two 4000-frame files fit, a third does not.
    kit.getSampleCache().setBudget (10000);
    const auto a = qora::test::writeConstant (tmp, "a.wav", 0.1f, 4000);
    const auto b = qora::test::writeConstant (tmp, "b.wav", 0.2f, 4000);
    const auto c = qora::test::writeConstant (tmp, "c.wav", 0.3f, 4000);
    ASSERT_TRUE (kit.loadSample (0, a));
    ASSERT_TRUE (kit.loadSample (1, b));
    log.clear();
    EXPECT_FALSE (kit.addVariation (2, c));
    EXPECT_TRUE (log.contains (spdlog::level::err, "PadSampleCache: '" + c.getFullPathName().toStdString() + "' not loaded"));
    EXPECT_FALSE (kit.getPad (2).hasSample());
    // A file the kit holds already costs nothing more, on any number of slots.
    for (int pad = 2; pad < DrumKit::numPads; ++pad)
        EXPECT_TRUE (kit.loadSample (pad, a)) << pad;
    // Replacing a pad's samples frees what it held: c takes b's place on pad 1.
    EXPECT_TRUE (kit.loadSample (1, c));
    EXPECT_EQ (kit.getPad (1).getSampleName (0), "c");
}

TEST (PadMemory, FilesAKitCannotLoadAreWrittenAgainBySavingIt)
{
    TempFolder tmp;
    const auto folder = tmp.file ("kit");
    folder.createDirectory();
    qora::test::writeConstant (tmp, "kit/good.wav", 0.5f, 400);
    folder.getChildFile ("empty.wav").replaceWithText ("");   // still being copied
    folder.getChildFile ("notes.wav").replaceWithText ("not audio yet");
    const auto doc = nlohmann::json::parse (R"({"pads":[{"index":4,
        "samples":["empty.wav","good.wav","notes.wav","gone.wav"],
        "layers":[{"velLo":1,"velHi":30},{"velLo":31,"velHi":127},{"velLo":1,"velHi":30},{"velLo":31,"velHi":127}]}]})");

    DrumKit kit;
    ASSERT_TRUE (kit.load (writeKitJson (folder, doc)));
    const auto& pad = kit.getPad (4);
    ASSERT_EQ (pad.getSampleCount(), 1);
    EXPECT_EQ (pad.getSampleName (0), "good");
    EXPECT_EQ (pad.getMissingFiles(), (std::vector<juce::File> { folder.getChildFile ("empty.wav"), folder.getChildFile ("notes.wav"),
                                                                 folder.getChildFile ("gone.wav") }));

    const auto written = kit.save (tmp.file ("copy"), "");
    ASSERT_NE (written, juce::File());
    const auto saved = nlohmann::json::parse (written.loadFileAsString().toStdString())["pads"][4];
    EXPECT_EQ (saved["samples"], nlohmann::json ({ "../kit/good.wav", "../kit/empty.wav", "../kit/notes.wav", "../kit/gone.wav" }));
    EXPECT_EQ (saved["layers"], nlohmann::json::parse (R"([{"velHi":127,"velLo":31},{"velHi":30,"velLo":1},
        {"velHi":30,"velLo":1},{"velHi":127,"velLo":31}])"));
}
