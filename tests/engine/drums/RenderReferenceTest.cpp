// A fixed project rendered block by block through the drum engine and the slice player, compared
// sample by sample with the render kept in fixtures/render-reference.flac. The reference was made
// by the build before the pad chain and the voices were rewritten for speed, so a faster render
// can never change the sound:
// - without the pads' compressors, every build agrees with it within 1e-5 (float rounding, 100 dB
//   under full scale);
// - with them, within 2e-4. The compressor's gain comes from approximations of log2 and 2^x
//   (relative error below 7e-7), and the EQ's low shelves turn any change in the last bit before
//   them into up to about 1e-4 at the outputs: the library's pow in place of its exp2 and log2,
//   the same value to the last bit or so, moved this project by 8.2e-5. 2e-4 is 74 dB under full
//   scale and over 70 dB under the sound it rides on: nothing anyone can hear.
//
// The project touches every path the rewrite touched: looping, one-shot and sustained hits at
// several sample rates and tunings, forced decays, trims, every velocity curve, the compressor
// (above and below threshold, zero attack), all EQ bands (some at 0 dB), the three saturation
// curves, the velocity filter, mutes, a choke group and a mono pad, volume, pan and sends moving
// every block, effect settings changed while voices sound, the reverb and the delay, pads over
// Main, two auxiliary outputs and a disabled one; 16 slices with stretched copies, reversed,
// faded, gated and decaying ones, the sequencer and MIDI starts and stops on their own samples,
// slice levels moving; blocks of many lengths (none, one sample, longer than prepared).
//
// To make a new reference (only when the sound is meant to change): run this test with
// MORVA_WRITE_RENDER_REFERENCE set to the output path, then copy the file into fixtures/.

#include "engine/drums/DrumEngine.h"
#include "engine/shared/OutputBuses.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/shared/Mpg123AudioFormat.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

using namespace qora;

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedBlock = 256;
constexpr int totalFrames = 12000;
constexpr int numChannels = 8; // Main, Aux 1, Aux 2, the slices (each stereo)
/** The file holds the render at an eighth of its level, inside 24-bit full scale (steps of 5e-7). */
constexpr float storedScale = 0.125f;

/** A drum-like hit: a decaying sine with seeded noise on top; channel 1 is a little different. */
std::shared_ptr<juce::AudioBuffer<float>> makeHit (int channels, int frames, double fileRate, double hz,
                                                  double decaySeconds, float noise, int seed)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
    juce::Random random (seed);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / fileRate;
        const double env = std::exp (-t / decaySeconds);
        const float n = noise * (random.nextFloat() * 2.0f - 1.0f);
        for (int c = 0; c < channels; ++c)
        {
            const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * hz * (1.0 + 0.01 * c) * t);
            b->setSample (c, i, (float) (0.6 * env * tone) + n * (float) env);
        }
    }
    return b;
}

/** The project's 16 pads: samples and settings chosen to reach every branch of the chain. */
void setUpPads (DrumEngine& engine, bool compressors)
{
    const double fileRates[] { 48000.0, 44100.0, 96000.0, 32000.0 };
    const float tunes[] { 0.0f, -3.0f, 5.0f, 0.35f, -12.0f, 7.0f, 0.0f, 2.0f };
    for (int i = 0; i < 16; ++i)
    {
        const double fileRate = fileRates[i % 4];
        const int frames = (int) (fileRate * (i % 4 == 0 ? 0.12 : 0.3)) + 17 * i;
        auto sample = makeHit (i % 5 == 3 ? 1 : 2, frames, fileRate, 60.0 + 45.0 * i, 0.05 + 0.02 * i, 0.15f, 100 + i);
        auto& pad = engine.kit.getPad (i);
        ASSERT_TRUE (pad.loadSample (juce::File ("/reference/pad" + juce::String (i) + ".wav"),
                                     PadSample { sample, (float) fileRate, (int64_t) frames * 4 }));

        PadParams p;
        p.midiNote = 36 + i;
        p.volume = 0.35f + 0.03f * (float) i;
        p.pan = -0.8f + 0.1f * (float) i;
        p.tune = tunes[i % 8];
        p.decay = i % 6 == 1 ? 0.08f : 0.0f;
        p.startTrim = i % 7 == 2 ? 0.1f : 0.0f;
        p.endTrim = i % 7 == 4 ? 0.7f : 1.0f;
        p.playbackMode = i % 4 == 0 ? PlaybackMode::loop : (i % 5 == 2 ? PlaybackMode::sustain : PlaybackMode::oneshot);
        p.velocityCurve = (VelocityCurve) (i % 4 == 3 ? 3 : i % 3); // linear, exponential, logarithmic, fixed

        p.compressor.enabled = compressors && (i % 2 == 0 || i == 5);
        p.compressor.threshold = -30.0f + 3.0f * (float) (i % 5);
        p.compressor.ratio = 1.5f + (float) (i % 4) * 2.0f;
        p.compressor.attack = i == 4 ? 0.0f : 1.0f + (float) i;
        p.compressor.release = i == 4 ? 0.0f : 20.0f + 10.0f * (float) i;
        p.compressor.makeup = (float) (i % 3) * 2.0f;

        p.eq.enabled = i % 3 != 0;
        p.eq.lowShelf = { 70.0f + 10.0f * (float) i, i % 4 == 1 ? 0.0f : 4.0f - (float) (i % 5), 0.707f };
        p.eq.midPeak = { 400.0f + 150.0f * (float) i, i % 5 == 2 ? 0.0f : -6.0f + (float) i, 0.5f + 0.2f * (float) (i % 4) };
        p.eq.highShelf = { 5000.0f + 500.0f * (float) i, i % 2 == 0 ? -3.0f : 2.5f, 0.707f };

        p.saturation.enabled = i % 4 != 3;
        p.saturation.type = (SaturationType) (i % 3);
        p.saturation.drive = 0.1f + 0.06f * (float) i;

        p.velFilter.enabled = i % 3 == 1 || i == 0;
        p.velFilter.baseCutoff = 300.0f + 40.0f * (float) i;
        p.velFilter.maxCutoff = 9000.0f + 500.0f * (float) i;
        p.velFilter.resonance = 0.6f + 0.15f * (float) (i % 4);

        p.muted = i == 13;
        p.chokeGroup = i == 6 || i == 7 ? 1 : 0;
        p.polyphony = i == 9 ? 1 : 0;
        p.sendA = 0.1f + 0.03f * (float) (i % 6);
        p.sendB = i % 3 == 2 ? 0.0f : 0.2f;
        p.output = (int32_t) ((i % 4) == 3 ? 5 : i % 3); // Main, Aux 1, Aux 2, or the disabled Aux 5
        pad.setParams (p);
    }
}

/** The slicer: a 2 s loop at 44.1 kHz in 16 slots, half of them with stretched copies. */
void setUpSlices (SlicePlayer& player)
{
    constexpr double loopRate = 44100.0;
    const int slotFrames = (int) (loopRate / 8.0);
    auto loop = std::make_shared<juce::AudioBuffer<float>> (2, 16 * slotFrames);
    for (int s = 0; s < 16; ++s)
    {
        const auto hit = makeHit (2, slotFrames, loopRate, 80.0 + 30.0 * s, 0.04 + 0.005 * s, 0.3f, 500 + s);
        for (int c = 0; c < 2; ++c)
            loop->copyFrom (c, s * slotFrames, *hit, c, 0, slotFrames);
    }

    SliceTable table;
    table.source = loop;
    table.sampleRate = loopRate;
    for (int s = 0; s < 16; ++s)
    {
        auto& slot = table.slots[(size_t) s];
        slot.active = s != 15;
        slot.playStart = s * slotFrames + (s % 3) * 40;
        slot.playEnd = (s + 1) * slotFrames - (s % 2) * 300;
        auto& sp = slot.params;
        sp.volume = 0.4f + 0.04f * (float) s;
        sp.pan = -0.7f + 0.09f * (float) s;
        sp.tune = s % 4 == 1 ? 3.0f : (s % 4 == 2 ? -2.5f : 0.0f);
        sp.reverse = s == 3 || s == 10;
        sp.fadeIn = s % 5 == 1 ? 0.1f : 0.0f;
        sp.fadeOut = s % 5 == 2 ? 0.3f : 0.0f;
        sp.gate = s % 4 == 3;
        sp.decay = s == 6 ? 0.03f : 0.0f;
    }
    player.publishTable (table);

    auto set = std::make_shared<StretchedSliceSet>();
    for (int s = 0; s < 8; ++s)
        set->slots[(size_t) s] = makeHit (2, slotFrames + 900 * (s - 3), rate, 90.0 + 25.0 * s, 0.06, 0.2f, 900 + s);
    player.publishStretchedSet (set);
    player.bpmSync = true;

    auto& seq = player.sequencer;
    for (int row = 0; row < 16; ++row)
        for (int step = 0; step < 16; ++step)
            seq.step (0, row, step).on = (step + row) % 5 == 0;
    seq.setPlaying (true);
}

/** Renders the whole project, with or without the pads' compressors; returns the 8 output channels. */
juce::AudioBuffer<float> renderProject (bool compressors)
{
    juce::AudioBuffer<float> out (numChannels, totalFrames);
    out.clear();

    DrumEngine drums;
    SlicePlayer slices;
    setUpPads (drums, compressors);
    setUpSlices (slices);
    drums.prepare (rate, preparedBlock);
    slices.prepare (rate, preparedBlock);
    drums.rvSize = 0.6f;
    drums.rvDamp = 0.4f;
    drums.rvMix = 0.8f;
    drums.dlyTime = 30.0f;
    drums.dlyFb = 0.5f;
    drums.dlyMix = 0.7f;

    const int blockLengths[] { 64, 32, 256, 37, 1, 700, 0, 128, 5, 64, 300, 96 };
    int block = 0;
    for (int start = 0; start < totalFrames; ++block)
    {
        const int n = juce::jmin (blockLengths[block % 12], totalFrames - start);

        // Host automation: every pad's level, pan and sends, and the slices' levels, move a little.
        for (int i = 0; i < 16; ++i)
        {
            auto& live = drums.kit.getPad (i).liveValues();
            live.volume = 0.35f + 0.03f * (float) i + 0.05f * std::sin (0.3f * (float) block + (float) i);
            live.pan = -0.8f + 0.1f * (float) i + 0.05f * std::cos (0.2f * (float) block);
            live.sendA = 0.1f + 0.03f * (float) (i % 6) + 0.02f * (float) (block % 3);
            live.sendB = i % 3 == 2 ? 0.0f : 0.2f + 0.01f * (float) (block % 4);
        }
        if (block % 3 == 0)
            for (int s = 0; s < 16; ++s)
            {
                slices.setLiveValue (s, 0, 0.4f + 0.04f * (float) s + 0.1f * std::sin ((float) block));
                slices.setLiveValue (s, 1, -0.7f + 0.09f * (float) s);
            }
        // Effect settings changed under sounding voices.
        if (block == 20 || block == 45)
            for (int i = 0; i < 16; i += 3)
            {
                auto p = drums.kit.getPad (i).getParams();
                p.eq.midPeak.gain += 2.0f;
                p.compressor.threshold -= 4.0f;
                p.saturation.drive = 0.9f - p.saturation.drive;
                drums.kit.getPad (i).setParams (p);
            }
        if (block == 30)
            drums.rvSize = 0.3f;

        // Hits at their own samples, note-offs for the sustained pads, an all-notes-off once.
        juce::MidiBuffer midi;
        if (n > 0)
        {
            for (int k = 0; k < 3; ++k)
            {
                const int pad = (block * 7 + k * 5) % 16;
                if ((block + k) % 2 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (uint8_t) (20 + (block * 13 + k * 29) % 108)), (block * 11 + k * 17) % n);
            }
            if (block % 5 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + 2), n / 2);
            if (block == 60)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), n - 1);
        }
        if (block % 9 == 0)
            drums.queueTrigger ((block / 9) % 16, 0.7f);

        if (block % 4 == 1)
            slices.noteOnAt ((block * 3) % 16, 0.5f + 0.03f * (float) (block % 10), (block * 5) % juce::jmax (1, n));
        if (block % 6 == 2)
            slices.noteOffAt ((block * 3 + 1) % 16, n / 3);
        if (block % 11 == 5)
            slices.noteOn ((block + 4) % 16, 0.9f);

        OutputBuses buses;
        buses.buses[0] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        buses.buses[1] = { out.getWritePointer (2, start), out.getWritePointer (3, start) };
        buses.buses[2] = { out.getWritePointer (4, start), out.getWritePointer (5, start) };
        drums.process (buses, midi, n);

        TransportSpan span;
        span.bpm = 140.0; // free-running: the sequencer counts from its first block
        slices.setHostSpan (span);
        float* sliceChannels[] { out.getWritePointer (6, start), out.getWritePointer (7, start) };
        juce::AudioBuffer<float> sliceView (sliceChannels, 2, n);
        slices.render (sliceView, n);

        start += n;
    }
    return out;
}

juce::File referenceFile()
{
    return juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/engine/drums/fixtures/render-reference.flac");
}

/**
    Writes both renders into the file MORVA_WRITE_RENDER_REFERENCE names (the one without the
    compressors first, then the one with them); false when the variable is not set.
*/
bool writeReferenceIfAsked()
{
    const auto target = juce::SystemStats::getEnvironmentVariable ("MORVA_WRITE_RENDER_REFERENCE", {});
    if (target.isEmpty())
        return false;
    juce::AudioBuffer<float> both (numChannels, 2 * totalFrames);
    for (const bool compressors : { false, true })
    {
        const auto render = renderProject (compressors);
        for (int c = 0; c < numChannels; ++c)
            both.copyFrom (c, compressors ? totalFrames : 0, render, c, 0, totalFrames);
    }
    both.applyGain (storedScale);
    juce::File file (target);
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? juce::FlacAudioFormat().createWriterFor (stream.get(), rate, numChannels, 24, {}, 8) : nullptr);
    if (writer == nullptr)
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
    else
    {
        stream.release(); // the writer owns it now
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (both, 0, 2 * totalFrames));
    }
    return true;
}

/** The stored render with or without the compressors, at its own level. */
juce::AudioBuffer<float> storedRender (bool compressors)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (referenceFile()));
    juce::AudioBuffer<float> out (numChannels, totalFrames);
    out.clear();
    if (reader == nullptr || (int) reader->numChannels != numChannels || reader->lengthInSamples != 2 * totalFrames)
    {
        ADD_FAILURE() << "no reference render of the expected shape in " << referenceFile().getFullPathName();
        return out;
    }
    reader->read (&out, 0, totalFrames, compressors ? totalFrames : 0, true, true);
    out.applyGain (1.0f / storedScale);
    return out;
}

/** Every channel sounds, fits the stored range and stays within `tolerance` of the reference. */
void expectAgreement (bool compressors, float tolerance)
{
    const auto render = renderProject (compressors);
    const auto reference = storedRender (compressors);
    const char* names[] { "Main L", "Main R", "Aux 1 L", "Aux 1 R", "Aux 2 L", "Aux 2 R", "slices L", "slices R" };
    for (int c = 0; c < numChannels; ++c)
    {
        const float peak = render.getMagnitude (c, 0, totalFrames);
        EXPECT_GT (peak, 0.01f) << names[c];
        EXPECT_LT (peak * storedScale, 1.0f) << names[c];

        float worst = 0.0f;
        int at = 0;
        for (int i = 0; i < totalFrames; ++i)
        {
            const float d = std::abs (render.getSample (c, i) - reference.getSample (c, i));
            if (! (d <= worst)) // a NaN is the worst of all
            {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE (worst, tolerance) << names[c] << ": largest difference at frame " << at << " (rendered "
                                     << render.getSample (c, at) << ", reference " << reference.getSample (c, at) << ")";
    }
}
} // namespace

TEST (RenderReference, WithoutTheCompressorsTheProjectAgreesWithinFloatRounding)
{
    if (writeReferenceIfAsked())
        GTEST_SKIP() << "reference written";
    expectAgreement (false, 1.0e-5f);
}

TEST (RenderReference, WithTheCompressorsTheProjectAgreesWithinTheGainApproximationsBound)
{
    if (writeReferenceIfAsked())
        GTEST_SKIP() << "reference written";
    expectAgreement (true, 2.0e-4f);
}
