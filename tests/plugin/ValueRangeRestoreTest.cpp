/*
 * Restores one saved-state document per case into a new processor, then reads a single field back.
 * Each document holds a loop, two slices, one step and three pads, with one value written at a
 * JSON pointer. The test checks that an out-of-range value is clamped to its bound and logs
 * exactly one warning containing the given text. In-range values, and the slice tags, must log no
 * warning containing "ValueTable".
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using qora::QoraPlugin;
using qora::test::LogCapture;
using qora::test::TempFolder;

namespace
{
// Reads a float member of a pad's settings through a pointer-to-member, so one helper serves
// volume, tune, end_trim, send_b and pan.
float padValue (QoraPlugin& p, int pad, float qora::PadParams::*field)
{
    return p.drumEngine.kit.getPad (pad).getParams().*field;
}
} // namespace

// Each case writes one value into a document that otherwise holds a loop with two slices, one step
// of bank 0 and three pads, restores it and reads the field back from the processor.
TEST (ValueRangeRestore, OutOfRangeValuesAreClampedWithOneWarningNamingTheKey)
{
    TempFolder folder;
    const auto loop = folder.file ("loop.wav");
    ASSERT_TRUE (qora::test::writeWav (loop, qora::test::makeSine (1, 48000, 48000.0, 110.0, 0.5f), 48000.0));

    using Read = std::function<double (QoraPlugin&)>;
    struct Case
    {
        // A JSON pointer into the document below, e.g. "/drums/2/tune" for pad 2.
        const char* pointer;
        double raw;
        Read field;
        double expected;
        const char* warned; // "" when the value is in range
    };
    // Expected values are compared exactly as doubles. dly_fb therefore expects (double) 0.9f,
    // because the stored float 0.9 widens to a value other than the double 0.9. Tag 1e300, beyond
    // any integer, and tag 300 both come back as 0 with no warning.
    const Case cases[] = {
        { "/drums/0/volume", 1e30, [] (QoraPlugin& p) { return padValue (p, 0, &qora::PadParams::volume); }, 1.0,
          "pad 'volume' = 1e+30 clamped to 1" },
        { "/drums/2/tune", -1e6, [] (QoraPlugin& p) { return padValue (p, 2, &qora::PadParams::tune); }, -24.0,
          "pad 'tune' = -1000000 clamped to -24" },
        { "/drums/0/end_trim", 3, [] (QoraPlugin& p) { return padValue (p, 0, &qora::PadParams::endTrim); }, 1.0, "'end_trim' = 3" },
        { "/drums/0/send_b", -2, [] (QoraPlugin& p) { return padValue (p, 0, &qora::PadParams::sendB); }, 0.0, "'send_b' = -2" },
        { "/drums/1/midi_note", 1000, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (1).getParams().midiNote; }, 127.0,
          "'midi_note' = 1000 clamped to 127" },
        { "/drums/0/choke_group", -3, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (0).getParams().chokeGroup; }, 0.0,
          "'choke_group' = -3" },
        { "/drums/0/polyphony", 1e12, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (0).getParams().polyphony; }, 16.0,
          "'polyphony' = 1000000000000" },
        { "/drums/0/sat_drive", 9, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (0).getParams().saturation.drive; }, 1.0,
          "'sat_drive' = 9" },
        { "/drums/0/compressor/release", 1e7, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (0).getParams().compressor.release; },
          5000.0, "'compressor.release' = 10000000" },
        { "/drums/0/eq/midPeak/gain", 100, [] (QoraPlugin& p) { return p.drumEngine.kit.getPad (0).getParams().eq.midPeak.gain; }, 24.0,
          "'eq.midPeak.gain' = 100" },
        { "/bus/dly_fb", 5, [] (QoraPlugin& p) { return p.drumEngine.dlyFb.load(); }, (double) 0.9f, "bus 'dly_fb' = 5 clamped to 0.9" },
        { "/bus/dly_time", 0, [] (QoraPlugin& p) { return p.drumEngine.dlyTime.load(); }, 20.0, "bus 'dly_time' = 0" },
        { "/project/bpm", 1e9, [] (QoraPlugin& p) { return p.projectInfo.bpm; }, 999.0, "project 'bpm' = 1000000000" },
        { "/project/numerator", 1000, [] (QoraPlugin& p) { return p.projectInfo.numerator; }, 32.0, "'numerator' = 1000" },
        { "/project/denominator", 0, [] (QoraPlugin& p) { return p.projectInfo.denominator; }, 1.0, "'denominator' = 0" },
        { "/slicer/original_bpm", -5, [] (QoraPlugin& p) { return p.slicer.getOriginalBpm(); }, 20.0, "'original_bpm' = -5" },
        { "/slicer/slice_params/0/tune", -1e6, [] (QoraPlugin& p) { return p.slicer.getSlices().at (0).params.tune; }, -12.0,
          "slice 'tune' = -1000000 clamped to -12" },
        { "/slicer/slice_params/0/fade_out", 0.75, [] (QoraPlugin& p) { return p.slicer.getSlices().at (0).params.fadeOut; }, 0.5,
          "slice 'fade_out' = 0.75" },
        { "/slicer/banks/0/0/0/prob", 7, [] (QoraPlugin& p) { return p.slicePlayer.sequencer.step (0, 0, 0).prob.load(); }, 1.0,
          "'prob' = 7" },
        { "/slicer/banks/0/0/0/cond", 300, [] (QoraPlugin& p) { return p.slicePlayer.sequencer.step (0, 0, 0).cond.load(); }, 255.0,
          "'cond' = 300" },
        { "/slicer/active_bank", 9, [] (QoraPlugin& p) { return p.slicePlayer.sequencer.activeBank.load(); }, 3.0, "'active_bank' = 9" },
        { "/slicer/groove_offsets/0", -3, [] (QoraPlugin& p) { return p.slicePlayer.sequencer.grooveOffsets[0].load(); }, -0.5,
          "'groove_offsets' = -3" },
        { "/drums/0/pan", -0.25, [] (QoraPlugin& p) { return padValue (p, 0, &qora::PadParams::pan); }, -0.25, "" },
        // A drum class beyond the ones that exist (or beyond any integer) is no class.
        { "/slicer/slice_params/0/tag", 1e300, [] (QoraPlugin& p) { return p.slicer.getSlices().at (0).tag; }, 0.0, "" },
        { "/slicer/slice_params/0/tag", 300, [] (QoraPlugin& p) { return p.slicer.getSlices().at (0).tag; }, 0.0, "" },
        { "/slicer/slice_params/0/tag", 4, [] (QoraPlugin& p) { return p.slicer.getSlices().at (0).tag; }, 4.0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pointer);
        using J = nlohmann::json;
        // Markers 0 and 24000 on the 48000-frame loop give two slices. The three-deep banks array
        // holds one empty step, and three empty drum objects give pads 0..2.
        J doc = { { "slicer",
                                 { { "file", loop.getFullPathName().toStdString() },
                                   { "markers", { 0, 24000 } },
                                   { "banks", J::array ({ J::array ({ J::array ({ J::object() }) }) }) } } },
                               { "drums", J::array ({ J::object(), J::object(), J::object() }) } };
        // nlohmann's json_pointer assignment creates missing parents: an object for
        // "/project/bpm", and an array where the token is numeric, as in groove_offsets/0.
        doc[nlohmann::json::json_pointer (c.pointer)] = c.raw;
        QoraPlugin p;
        LogCapture log;
        // A fresh processor and log capture per case keep warnings from one case out of another's
        // count.
        qora::test::restoreJson (p, doc);
        EXPECT_EQ (c.field (p), c.expected);
        EXPECT_EQ (log.count (spdlog::level::warn, *c.warned != 0 ? c.warned : "ValueTable"), *c.warned != 0 ? 1 : 0);
    }
}
