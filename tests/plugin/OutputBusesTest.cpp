/*
 * Checks which output-bus layouts the processor accepts and where its sound lands. A helper hits
 * pad 1 with MIDI note 36 and slice 1 directly, then records each bus's peak over a few blocks. A
 * rig loads one tone into pad 1 and a two-slice slicer, optionally enables every bus, and then
 * prepares the processor. Tests change a pad's output, send and mute through the rig and compare
 * the peaks per bus.
 */
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using qora::QoraPlugin;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Peak of every output bus (Main first) over a few blocks after a hit of pad 1 and slice 1. */
std::vector<float> peaksAfterHits (QoraPlugin& p, int blocks = 8)
{
    // The buffer spans every enabled output channel: 2 with Main alone, 34 when all 17 stereo
    // buses are on.
    const int channels = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    // There is one peak per bus, disabled ones included; those are skipped below and stay at 0.
    std::vector<float> peaks ((size_t) p.getBusCount (false), 0.0f);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 0);
            // The slice is started directly, so it sounds whichever instrument owns the keyboard.
            p.slicePlayer.noteOn (0, 1.0f);
        }
        // Clearing before each block makes the peak measure only what processBlock wrote.
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int bus = 0; bus < p.getBusCount (false); ++bus)
        {
            if (! p.getBus (false, bus)->isEnabled())
                continue;
            // This is the bus's first channel in the combined buffer; each bus is stereo, so with
            // every bus on Aux 16 reads channels 32 and 33.
            const int first = p.getChannelIndexInProcessBlockBuffer (false, bus, 0);
            for (int c = first; c < first + 2; ++c)
                peaks[(size_t) bus] = std::max (peaks[(size_t) bus], buffer.getMagnitude (c, 0, blockSize));
        }
    }
    return peaks;
}

struct Rig
{
    // The buses are enabled before prepareToPlay, so the processor is prepared for the layout
    // under test.
    explicit Rig (bool everyOutput)
    {
        const auto tone = folder.file ("tone.wav");
        EXPECT_TRUE (qora::test::writeWav (tone, qora::test::makeSine (2, 24000, rate, 220.0, 0.5f), rate));
        EXPECT_TRUE (p.drumEngine.kit.loadSample (0, tone));
        EXPECT_TRUE (p.slicer.loadFile (tone));
        // The tone is 24000 frames at 48 kHz (0.5 s), cut into two slices that are handed to the
        // slice player.
        p.slicer.autoSlice (2);
        p.slicer.publishToEngine (p.slicePlayer);
        if (everyOutput)
        {
            EXPECT_TRUE (p.enableAllBuses());
        }
        p.prepareToPlay (rate, blockSize);
    }
    // Reads pad 0's params, lets the caller change them and writes them back, so untouched
    // settings keep their values.
    void pad (std::function<void (qora::PadParams&)> change)
    {
        auto params = p.drumEngine.kit.getPad (0).getParams();
        change (params);
        p.drumEngine.kit.getPad (0).setParams (params);
    }
    qora::test::TempFolder folder;
    QoraPlugin p;
};
} // namespace

// The layouts a host may ask for: stereo Main, and each auxiliary output stereo or off.
TEST (OutputBuses, OnlyStereoMainWithStereoOrDisabledAuxiliaryOutputsIsSupported)
{
    QoraPlugin p;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    // Builds Main plus auxCount auxiliary buses all set to aux, except the 1-based index
    // changedAux, which gets changed.
    const auto layout = [&] (juce::AudioChannelSet main, juce::AudioChannelSet aux, int auxCount, int changedAux = -1,
                             juce::AudioChannelSet changed = {}) {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (main);
        for (int i = 1; i <= auxCount; ++i)
            l.outputBuses.add (i == changedAux ? changed : aux);
        return l;
    };
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };
    // An otherwise valid layout that also has a stereo input bus.
    auto withInput = layout (stereo, off, 16);
    withInput.inputBuses.add (stereo);
    const Case cases[] = {
        { "Main alone", layout (stereo, off, 16), true },
        { "every output", layout (stereo, stereo, 16), true },
        { "some outputs", layout (stereo, off, 16, 5, stereo), true },
        { "a mono Main", layout (juce::AudioChannelSet::mono(), off, 16), false },
        { "Main off", layout (off, stereo, 16), false },
        { "a mono auxiliary output", layout (stereo, stereo, 16, 3, juce::AudioChannelSet::mono()), false },
        { "a 5.1 auxiliary output", layout (stereo, off, 16, 9, juce::AudioChannelSet::create5point1()), false },
        { "an input", withInput, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.supported) << c.what;
}

// A pad's sound after its effects goes to its output, its sends' returns to Main; the slicer to
// its own; an output the host has not enabled falls back to Main; mute and solo hold anywhere.
TEST (OutputBuses, PadsAndTheSlicerPlayOnTheirOutputsAndFallBackToMain)
{
    {
        Rig r (true);
        r.pad ([] (auto& p) { p.output = 1; });
        r.p.slicePlayer.output = 16;
        // Route 0 sends note 36 to the drums rather than the slicer.
        r.p.slicerOwnsKeyboard = 0;
        auto peaks = peaksAfterHits (r.p);
        EXPECT_GT (peaks[1], 0.1f) << "pad 1 on Aux 1";
        EXPECT_GT (peaks[16], 0.1f) << "the slicer on Aux 16";
        EXPECT_EQ (peaks[0], 0.0f) << "nothing on Main";
        // Aux 2 to Aux 15 carry nothing; Aux 16 is checked above for the slicer.
        for (int bus = 2; bus < 16; ++bus)
            EXPECT_EQ (peaks[(size_t) bus], 0.0f) << bus;

        r.pad ([] (auto& p) { p.sendA = 1.0f; }); // the reverb's return comes back on Main
        // Thirty blocks, about 0.32 s at 48 kHz, give the send's return time to show on Main.
        peaks = peaksAfterHits (r.p, 30);
        EXPECT_GT (peaks[0], 0.001f);
        EXPECT_GT (peaks[1], 0.1f);

        r.pad ([] (auto& p) { p.muted = true; });
        // Moving the slicer to Main leaves Aux 1 with only the muted pad.
        r.p.slicePlayer.output = 0;
        peaks = peaksAfterHits (r.p, 30);
        EXPECT_EQ (peaks[1], 0.0f) << "a muted pad is silent on its output";
    }
    {
        Rig r (false); // only Main: everything plays there
        r.pad ([] (auto& p) { p.output = 7; });
        r.p.slicePlayer.output = 16;
        const auto peaks = peaksAfterHits (r.p);
        // With only Main enabled the buffer has 2 channels and the auxiliary peaks stay 0, so only
        // Main's peak is checked.
        ASSERT_EQ (r.p.getTotalNumOutputChannels(), 2);
        EXPECT_GT (peaks[0], 0.2f) << "pad and slicer on Main";
    }
}
