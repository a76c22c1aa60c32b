/*
 * Drives a DrumEngine through rendered blocks and checks exact output samples against gains,
 * trims, speeds and voice counts worked out by hand. Each test builds a fresh Rig, loads WAV files
 * onto pads and edits pad parameters with editPad. It then starts hits with trigger, with MIDI
 * passed to process or renderBlock, or with queueTrigger, and reads samples back. Most tests use
 * the constant 1.0 file, so one rendered sample equals the hit's whole gain. That gain is the
 * product of pan law, volume and shaped velocity, so each factor can be read straight from the
 * output.
 */
#include "DrumTestKit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace qora;
using qora::test::editPad;
using qora::test::renderBlock;
using qora::test::TempFolder;

namespace
{
// 1/√2 is the per-channel gain at centre pan. A centred full-velocity hit on the constant 1.0 file
// renders exactly this value on both channels.
constexpr float rootHalf = 0.70710678f;

// Puts every message at the same sample offset in one buffer, so a test can place events at a
// chosen position in the next block. The default offset 0 is the block start.
juce::MidiBuffer notes (std::initializer_list<juce::MidiMessage> messages, int offset = 0)
{
    juce::MidiBuffer m;
    for (const auto& msg : messages)
        m.addEvent (msg, offset);
    return m;
}

// A fresh fixture per test or per case, so voices left over from earlier hits never add to a later
// measurement. dc's level is 1.0, so the rendered value equals the voice gain.
struct Rig
{
    TempFolder tmp;
    DrumEngine engine;
    juce::File dc; // constant 1.0, 4000 frames

    Rig()
    {
        qora::test::prepareDry (engine);
        dc = qora::test::writeConstant (tmp, "dc.wav", 1.0f);
    }
    // ASSERT_TRUE inside a void helper only returns from the helper. A failed load does not end
    // the calling test; the test's later expectations fail instead.
    void load (int pad, const juce::File& f) { ASSERT_TRUE (engine.kit.loadSample (pad, f)); }
    // Scans every voice slot and counts a slot only when it is both active and assigned to the
    // given pad.
    int voicesOf (int pad) const
    {
        int n = 0;
        for (int v = 0; v < DrumEngine::numVoices; ++v)
            n += engine.getVoice (v).active && engine.getVoice (v).pad == pad ? 1 : 0;
        return n;
    }
};
} // namespace

TEST (DrumEngine, TriggerGainsFollowPanVolumeAndVelocity)
{
    struct Case
    {
        float pan, volume, velocity, left, right;
    };
    // Expected gains follow an equal-power law: left = cos θ and right = sin θ, with θ = (pan +
    // 1)·π/4, all times volume·velocity. Pan 0.5 gives θ = 3π/8. Volume 0.5 with velocity 0.5
    // gives 0.25·rootHalf. Velocity 1.5 is expected to be clamped to 1.
    const Case cases[] {
        { 0.0f, 1.0f, 1.0f, rootHalf, rootHalf },
        { -1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 0.0f, 1.0f },
        { 0.0f, 0.5f, 0.5f, 0.25f * rootHalf, 0.25f * rootHalf },
        { 0.0f, 1.0f, 1.5f, rootHalf, rootHalf }, // clamped to 1
        { 0.5f, 1.0f, 1.0f, std::cos (3.0f * juce::MathConstants<float>::pi / 8.0f), std::sin (3.0f * juce::MathConstants<float>::pi / 8.0f) },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.load (0, rig.dc);
        editPad (rig.engine, 0, [&] (PadParams& p) { p.pan = c.pan; p.volume = c.volume; });
        rig.engine.trigger (0, c.velocity, 0);
        const auto out = renderBlock (rig.engine, 64);
        // Sample 10 is well inside the 4000-frame constant file, so it reads the settled gain.
        EXPECT_NEAR (out.getSample (0, 10), c.left, 1.0e-5f) << "pan " << c.pan << " vol " << c.volume << " vel " << c.velocity;
        EXPECT_NEAR (out.getSample (1, 10), c.right, 1.0e-5f) << "pan " << c.pan;
        // takeLastVelocity hands back the raw input once, so 1.5 comes back as 1.5, not clamped.
        // The next call returns 0, which shows the value was consumed.
        EXPECT_EQ (rig.engine.takeLastVelocity (0), c.velocity); // the raw input
        EXPECT_EQ (rig.engine.takeLastVelocity (0), 0.0f);
    }
}

TEST (DrumEngine, VelocityCurveShapesTheHit)
{
    struct Case
    {
        VelocityCurve curve;
        float shaped;
    };
    // Input velocity 0.25 on each curve: linear gives 0.25, exponential gives 0.25² = 0.0625,
    // logarithmic gives √0.25 = 0.5, and fixed gives 1. Custom is expected to match linear with
    // this pad's default settings.
    const Case cases[] {
        { VelocityCurve::linear, 0.25f }, { VelocityCurve::exponential, 0.0625f }, { VelocityCurve::logarithmic, 0.5f },
        { VelocityCurve::fixed, 1.0f },   { VelocityCurve::custom, 0.25f },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.load (0, rig.dc);
        editPad (rig.engine, 0, [&] (PadParams& p) { p.velocityCurve = c.curve; });
        rig.engine.trigger (0, 0.25f, 0);
        const auto out = renderBlock (rig.engine, 16);
        EXPECT_NEAR (out.getSample (0, 5), c.shaped * rootHalf, 1.0e-6f) << enumWords::toWord (c.curve);
    }
}

TEST (DrumEngine, MonoSampleOnMonoAndStereoOutputsAndTriggerOffset)
{
    Rig mono;
    mono.load (0, mono.dc);
    mono.engine.trigger (0, 0.8f, 0);
    // The fourth renderBlock argument asks for a one-channel output. The mono hit still carries
    // the centre-pan gain, 0.8·rootHalf, not the full 0.8.
    const auto one = renderBlock (mono.engine, 32, {}, 1);
    EXPECT_NEAR (one.getSample (0, 3), 0.8f * rootHalf, 1.0e-6f);

    Rig offset;
    offset.load (0, offset.dc);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    // The note-on sits at offset 100 of a 512-sample block. Note 36 reaches pad 0 even on MIDI
    // channel 7, and velocity 127 maps to full level.
    offset.engine.process (out, notes ({ juce::MidiMessage::noteOn (7, 36, (uint8_t) 127) }, 100), 512);
    // This overload spans samples 0..99 on all channels; everything before the note's offset must
    // be silent.
    EXPECT_EQ (out.getMagnitude (0, 100), 0.0f);
    EXPECT_NEAR (out.getSample (0, 100), rootHalf, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 511), rootHalf, 1.0e-6f);
}

// Frame values (i + 1)/1000 are all positive, so counting nonzero output samples counts the frames
// played. A case with start 0.5 and end 0.5 still plays one frame (index 499). An end before the
// start gives no voice at all.
TEST (DrumEngine, TrimsOnAThousandFrameSample)
{
    // Frame i holds (i + 1) / 1000, so each output sample names the frame it came from.
    struct Case
    {
        float startTrim, endTrim;
        int firstFrame, frames; // frames == 0: no voice
    };
    const Case cases[] { { 0.5f, 0.5f, 499, 1 }, { 0.5f, 0.4f, 0, 0 }, { 0.0f, 0.5f, 0, 500 }, { 0.0f, 1.0f, 0, 1000 } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.load (0, qora::test::writeShape (rig.tmp, "ramp.wav", 1000, [] (int i) { return (float) (i + 1) / 1000.0f; }));
        // Hard left pan gives a left gain of 1, so channel 0 carries the raw frame values.
        editPad (rig.engine, 0, [&] (PadParams& p) { p.startTrim = c.startTrim; p.endTrim = c.endTrim; p.pan = -1.0f; });
        rig.engine.trigger (0, 1.0f, 0);
        // Checked right after trigger, so an empty trim range must be refused at trigger time
        // rather than playing silence.
        EXPECT_EQ (rig.voicesOf (0), c.frames > 0 ? 1 : 0);
        // 1100 samples cover the longest case (1000 frames) plus room to see it stop.
        const auto out = renderBlock (rig.engine, 1100);
        int count = 0;
        for (int i = 0; i < 1100; ++i)
            count += out.getSample (0, i) != 0.0f ? 1 : 0;
        EXPECT_EQ (count, c.frames) << c.startTrim << ".." << c.endTrim;
        if (c.frames > 0)
        {
            EXPECT_NEAR (out.getSample (0, 0), (float) (c.firstFrame + 1) / 1000.0f, 1.0e-6f);
        }
        // Every played case has reached its trimmed end within the render and released its voice.
        EXPECT_EQ (rig.voicesOf (0), 0);
    }
}

TEST (DrumEngine, VarispeedUsesTuneAndTheFileRate)
{
    Rig rig; // engine at 44.1 kHz
    rig.load (0, qora::test::writeShape (rig.tmp, "48k.wav", 4801, [] (int) { return 0.5f; }, 48000.0));
    editPad (rig.engine, 0, [] (PadParams& p) { p.tune = 12.0f; });
    rig.engine.trigger (0, 1.0f, 0);
    // Tune +12 semitones doubles the rate. A 48 kHz file on a 44.1 kHz engine reads 48000/44100
    // frames per output sample, so speed = 96000/44100 ≈ 2.17687.
    EXPECT_NEAR (rig.engine.getVoice (0).speed, 2.0 * 48000.0 / 44100.0, 1.0e-9);
    // 4801 source frames at that speed last ceil(4801 / speed) output samples.
    const auto out = renderBlock (rig.engine, 4096);
    int count = 0;
    for (int i = 0; i < 4096; ++i)
        count += out.getSample (0, i) != 0.0f ? 1 : 0;
    // 4801/2.17687 ≈ 2205.46, which is not a whole number, so the expected count is a clean 2206.
    // That is well inside the 4096-sample block.
    EXPECT_EQ (count, (int) std::ceil (4801.0 / (2.0 * 48000.0 / 44100.0)));
}

TEST (DrumEngine, ChokeMonoOneShotAndLoopVoiceCounts)
{
    Rig rig;
    for (int p : { 0, 1, 2 })
        rig.load (p, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.chokeGroup = 3; });
    // Pad 3 has no sample but shares choke group 3 with pad 0.
    editPad (rig.engine, 3, [] (PadParams& p) { p.chokeGroup = 3; }); // no sample
    editPad (rig.engine, 1, [] (PadParams& p) { p.playbackMode = PlaybackMode::loop; });
    // A loop with polyphony 1 keeps a single voice, while pad 1's default polyphony lets its loops
    // stack.
    editPad (rig.engine, 2, [] (PadParams& p) { p.playbackMode = PlaybackMode::loop; p.polyphony = 1; });

    rig.engine.trigger (0, 1.0f, 0);
    rig.engine.trigger (0, 1.0f, 0); // one-shot never overlaps itself
    EXPECT_EQ (rig.voicesOf (0), 1);
    rig.engine.trigger (3, 1.0f, 0); // empty pad still chokes its group
    EXPECT_EQ (rig.voicesOf (0), 0);

    rig.engine.trigger (1, 1.0f, 0);
    rig.engine.trigger (1, 1.0f, 0);
    EXPECT_EQ (rig.voicesOf (1), 2); // loops overlap
    rig.engine.trigger (2, 1.0f, 0);
    rig.engine.trigger (2, 1.0f, 0);
    EXPECT_EQ (rig.voicesOf (2), 1); // mono

    // A loop with no decay keeps going far beyond its length until a controller stops it.
    for (int b = 0; b < 20; ++b)
        renderBlock (rig.engine, 512);
    EXPECT_EQ (rig.voicesOf (1), 2);
    // MIDI controllers 120 (all sound off) and 123 (all notes off) on any channel are each
    // expected to stop every voice, loops included. Pad 1 is retriggered first so each controller
    // has a voice to stop.
    for (int cc : { 120, 123 })
    {
        rig.engine.trigger (1, 1.0f, 0);
        renderBlock (rig.engine, 64, notes ({ juce::MidiMessage::controllerEvent (5, cc, 0) }));
        EXPECT_EQ (rig.engine.getNumActiveVoices(), 0) << cc;
    }
}

TEST (DrumEngine, SustainStopsAtNoteOffAndTwoPadsShareANote)
{
    Rig rig;
    rig.load (0, rig.dc);
    rig.load (1, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.playbackMode = PlaybackMode::sustain; });
    // Pad 1 takes pad 0's note 36, so one note-on starts both pads. Pad 1 is panned hard right.
    editPad (rig.engine, 1, [] (PadParams& p) { p.midiNote = 36; p.pan = 1.0f; });

    // On and off in one block: the sustain pad sounds from its note-on to its note-off, each on
    // its own sample; the one-shot on the same note plays on.
    juce::MidiBuffer both;
    both.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 127), 10);
    both.addEvent (juce::MidiMessage::noteOff (1, 36), 20);
    auto out = renderBlock (rig.engine, 256, both);
    // The note-off at sample 20 has already ended the sustain voice within the same block.
    EXPECT_EQ (rig.voicesOf (0), 0);
    for (int i = 0; i < 256; ++i) // pad 1 is hard right, so the left channel is pad 0 alone
        ASSERT_NEAR (out.getSample (0, i), i >= 10 && i < 20 ? std::sqrt (0.5f) : 0.0f, 1.0e-6f) << i;
    // The one-shot on pad 1 is still playing at full level on the right after pad 0 has stopped.
    EXPECT_NEAR (out.getSample (1, 100), 1.0f, 1.0e-6f);

    out = renderBlock (rig.engine, 256, notes ({ juce::MidiMessage::noteOn (2, 36, (uint8_t) 127) }));
    EXPECT_EQ (rig.voicesOf (0), 1);
    renderBlock (rig.engine, 256, notes ({ juce::MidiMessage::noteOn (2, 36, (uint8_t) 0) })); // velocity 0 = off
    EXPECT_EQ (rig.voicesOf (0), 0);
    EXPECT_EQ (rig.voicesOf (1), 1); // one-shot ignores note-offs
}

TEST (DrumEngine, ForcedDecayFallsByOneOverEPerDecayTime)
{
    Rig rig;
    rig.load (0, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.decay = 0.01f; p.pan = -1.0f; });
    rig.engine.trigger (0, 1.0f, 0);
    const auto out = renderBlock (rig.engine, 1000);
    // A decay of 0.01 s at 44.1 kHz is 441 samples. The left level is expected at e⁻¹ after 441
    // samples and at e⁻² after 882.
    EXPECT_NEAR (out.getSample (0, 441), std::exp (-1.0f), 2.0e-3f);
    EXPECT_NEAR (out.getSample (0, 882), std::exp (-2.0f), 2.0e-3f);
}

TEST (DrumEngine, VelocityFilterOpensWithVelocity)
{
    // An 8 kHz sine at 44.1 kHz, high enough for a nearly closed low-pass to remove most of it.
    auto highSine = [] (int i) { return std::sin ((float) i * 2.0f * juce::MathConstants<float>::pi * 8000.0f / 44100.0f); };
    // Level relative to the hit's own gain (pan -1 gives a left gain equal to the velocity).
    auto rmsAt = [&] (float velocity)
    {
        Rig rig;
        rig.load (0, qora::test::writeShape (rig.tmp, "hf.wav", 8000, highSine));
        editPad (rig.engine, 0, [] (PadParams& p) { p.velFilter.enabled = true; p.pan = -1.0f; });
        rig.engine.trigger (0, velocity, 0);
        const auto out = renderBlock (rig.engine, 4096);
        // RMS is taken over samples 1024..3071, inside the 8000-frame sample. Dividing by velocity
        // leaves only the filter's attenuation.
        return out.getRMSLevel (0, 1024, 2048) / velocity;
    };
    const float closed = rmsAt (0.01f); // 675 Hz cutoff
    const float open = rmsAt (1.0f);   // 18 kHz cutoff
    EXPECT_LT (closed, 0.02f);
    // An unfiltered sine of amplitude 1 has an RMS of 1/√2, so a fully open filter should give
    // about rootHalf.
    EXPECT_NEAR (open, rootHalf, 0.1f);
}

TEST (DrumEngine, MuteAndSoloActAfterRendering)
{
    Rig rig;
    // A 4000-frame ramp whose value names the frame. This shows how far the muted voice has
    // advanced.
    rig.load (0, qora::test::writeShape (rig.tmp, "ramp.wav", 4000, [] (int i) { return (float) (i + 1) / 4000.0f; }));
    rig.load (1, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.muted = true; p.pan = -1.0f; });
    editPad (rig.engine, 1, [] (PadParams& p) { p.pan = 1.0f; });

    rig.engine.trigger (0, 1.0f, 0);
    auto out = renderBlock (rig.engine, 100);
    // The muted pad is silent on the left, yet its voice keeps running.
    EXPECT_EQ (out.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_EQ (rig.voicesOf (0), 1); // still running

    editPad (rig.engine, 0, [] (PadParams& p) { p.muted = false; });
    out = renderBlock (rig.engine, 100);
    EXPECT_NEAR (out.getSample (0, 0), 101.0f / 4000.0f, 1.0e-6f); // heard from where it got to

    // Solo: only soloed pads reach the output.
    rig.engine.trigger (1, 1.0f, 0);
    // Pad 1 (hard right) has a live voice but is not soloed, so the right channel must be silent.
    // Soloed pad 0 keeps sounding on the left.
    editPad (rig.engine, 0, [] (PadParams& p) { p.soloed = true; });
    out = renderBlock (rig.engine, 100);
    EXPECT_GT (out.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, 100), 0.0f);
}

TEST (DrumEngine, SeventeenthVoiceStealsTheOldest)
{
    Rig rig;
    rig.load (0, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.playbackMode = PlaybackMode::loop; });
    // Loop mode keeps all hits alive. Offsets 0..15 give each hit a distinct start.
    for (int i = 0; i < 16; ++i)
        rig.engine.trigger (0, 1.0f, i);
    EXPECT_EQ (rig.engine.getNumActiveVoices(), 16);
    // Ages count triggers from 1, so slot 0 holds the first hit.
    EXPECT_EQ (rig.engine.getVoice (0).age, 1);
    // With 16 voices active, this trigger must reuse a slot instead of raising the count.
    rig.engine.trigger (0, 1.0f, 99);
    EXPECT_EQ (rig.engine.getNumActiveVoices(), 16);
    EXPECT_EQ (rig.engine.getVoice (0).age, 17); // the oldest slot was reused
    EXPECT_EQ (rig.engine.getVoice (0).startOffset, 99);
}

TEST (DrumEngine, EditorTriggersArriveAtTheStartOfTheNextBlock)
{
    Rig rig;
    rig.load (4, rig.dc);
    // Pad 16 is outside the kit's 16 pads (0..15), so the queue refuses it.
    EXPECT_FALSE (rig.engine.queueTrigger (16, 1.0f));
    EXPECT_TRUE (rig.engine.queueTrigger (4, 0.5f));
    EXPECT_EQ (rig.engine.getNumActiveVoices(), 0); // nothing happens before the block
    const auto out = renderBlock (rig.engine, 32);
    // The queued hit starts at sample 0 of the block rendered after it, with gain 0.5·rootHalf.
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * rootHalf, 1.0e-6f);
    EXPECT_EQ (rig.engine.takeLastVelocity (4), 0.5f);
}

TEST (DrumEngine, BlocksLongerThanPreparedRenderLikeShortOnes)
{
    // Both engines get the same file and settings, so any difference comes only from how the 1024
    // samples are split into calls.
    Rig a, b;
    for (auto* r : { &a, &b })
    {
        r->load (0, qora::test::writeShape (r->tmp, "s.wav", 3000, [] (int i) { return std::sin ((float) i * 0.05f); }));
        // Prepared for 256-sample blocks, but engine a then renders 1024 samples in one call.
        r->engine.prepare (44100.0, 256);
        r->engine.rvMix = 0.0f;
        editPad (r->engine, 0, [] (PadParams& p) { p.compressor.enabled = true; p.sendB = 0.5f; });
    }
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 100), 300);
    const auto longOut = renderBlock (a.engine, 1024, midi);

    juce::AudioBuffer<float> pieces (2, 1024);
    pieces.clear();
    for (int start = 0; start < 1024; start += 256)
    {
        juce::MidiBuffer part;
        // Offset 300 in the long block falls at offset 44 of the second 256-sample piece.
        if (start == 256)
            part.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 100), 300 - 256);
        const auto block = renderBlock (b.engine, 256, part);
        for (int ch = 0; ch < 2; ++ch)
            pieces.copyFrom (ch, start, block, ch, 0, 256);
    }
    for (int i = 0; i < 1024; i += 7)
        ASSERT_FLOAT_EQ (longOut.getSample (1, i), pieces.getSample (1, i)) << i;
    // Real signal from the note onward keeps the comparison from passing on two silences.
    EXPECT_GT (longOut.getMagnitude (0, 300, 700), 0.1f);
}

// Notes a few samples apart cut a block into pieces too short to read as stretches; the voices
// sounding through them must come out as they do from whole blocks: varispeed, filter, decay,
// a loop's wrap, a one-shot's end and a hit starting inside a short piece.
TEST (DrumEngine, PiecesCutAtManyNotesRenderLikeWholeBlocks)
{
    struct Case
    {
        const char* name;
        bool filter;
        PlaybackMode mode;
    };
    for (const auto& c : { Case { "loop, filtered", true, PlaybackMode::loop }, Case { "loop", false, PlaybackMode::loop },
                           Case { "one-shot ending, filtered", true, PlaybackMode::oneshot } })
    {
        SCOPED_TRACE (c.name);
        Rig whole, cut;
        for (auto* r : { &whole, &cut })
        {
            // Both rigs load identical 900-frame sine files, so their outputs can be compared
            // sample for sample.
            r->load (0, qora::test::writeShape (r->tmp, "s.wav", 900, [] (int i) { return std::sin ((float) i * 0.07f); }, 44100.0, 2));
            editPad (r->engine, 0, [&c] (PadParams& p) {
                p.playbackMode = c.mode;
                // Tune 3 gives a non-integer speed, so pieces must carry a fractional read
                // position across their boundaries.
                p.tune = 3.0f;
                p.velFilter.enabled = c.filter;
                p.decay = 0.05f;
            });
        }
        juce::AudioBuffer<float> a (2, 2048), b (2, 2048);
        for (int start = 0; start < 2048; start += 64)
        {
            juce::MidiBuffer hits, many;
            // Both engines get pad-0 hits at sample 0 and at sample 650 (offset 10 of the block
            // starting at 640). Only the cut engine also gets the extra notes.
            if (start == 0 || start == 640)
                for (auto* m : { &hits, &many })
                    m->addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 90), start == 0 ? 0 : 10);
            for (int at = 1; at < 64; at += 3) // a note of pad 2, which holds no sample
                many.addEvent (juce::MidiMessage::noteOn (1, 38, (uint8_t) 90), at);
            const auto x = renderBlock (whole.engine, 64, hits), y = renderBlock (cut.engine, 64, many);
            for (int ch = 0; ch < 2; ++ch)
            {
                a.copyFrom (ch, start, x, ch, 0, 64);
                b.copyFrom (ch, start, y, ch, 0, 64);
            }
        }
        // Real signal on the left means the comparison is not between two silences.
        EXPECT_GT (a.getMagnitude (0, 0, 2048), 0.1f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f) << "channel " << ch << ", sample " << i;
    }
}

TEST (DrumEngine, ReplacedSampleStaysAliveForItsVoiceAndIsFreedOffTheAudioThread)
{
    Rig rig;
    rig.load (0, rig.dc);
    rig.engine.trigger (0, 1.0f, 0);
    // A weak_ptr observes the voice's buffer without keeping it alive.
    std::weak_ptr<const SampleBuffer> old = rig.engine.getVoice (0).sample;
    ASSERT_FALSE (old.expired());

    rig.load (0, qora::test::writeConstant (rig.tmp, "other.wav", 0.25f));
    // Collecting right after the replacement must not free the buffer while the voice still uses
    // it.
    rig.engine.collectGarbage();
    EXPECT_FALSE (old.expired());
    auto out = renderBlock (rig.engine, 64);
    EXPECT_NEAR (out.getSample (0, 10), rootHalf, 1.0e-6f); // still the old sound

    rig.engine.stopAll(); // the voice lets go; the pool still holds the buffer
    EXPECT_FALSE (old.expired());
    renderBlock (rig.engine, 64);
    renderBlock (rig.engine, 64);
    // After the voice lets go and a couple of blocks run, collectGarbage reports at least one
    // freed item and the old buffer is gone.
    EXPECT_GE (rig.engine.collectGarbage(), 1);
    EXPECT_TRUE (old.expired());

    rig.engine.trigger (0, 1.0f, 0);
    out = renderBlock (rig.engine, 64);
    // A new hit plays the replacement file at 0.25.
    EXPECT_NEAR (out.getSample (0, 10), 0.25f * rootHalf, 1.0e-6f);
}

TEST (DrumEngine, AStereoSampleSilentOnTheLeftStillPlaysOnTheRight)
{
    Rig rig;
    // Left channel all zero, right channel 0.5, written as a stereo file.
    juce::AudioBuffer<float> rightOnly (2, 4000);
    rightOnly.clear();
    for (int i = 0; i < 4000; ++i)
        rightOnly.setSample (1, i, 0.5f);
    const auto file = rig.tmp.file ("right-only.wav");
    qora::test::writeWav (file, rightOnly, 44100.0, 32);
    rig.load (0, file);

    rig.engine.trigger (0, 1.0f, 0);
    const auto out = renderBlock (rig.engine, 256);
    // The hit keeps the file's channel layout: nothing on the left, real signal on the right.
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_GT (out.getMagnitude (1, 0, 256), 0.1f);
}

// Host automation moves volume, pan and the sends under a sounding hit: the change ramps over
// the level ramp (a few milliseconds), never a step, and lands exactly on the new values.
TEST (DrumEngine, VolumeAndPanChangesUnderASoundingHitRamp)
{
    Rig rig;
    rig.load (0, rig.dc);
    editPad (rig.engine, 0, [] (PadParams& p) { p.playbackMode = PlaybackMode::loop; });
    rig.engine.trigger (0, 1.0f, 0);
    (void) renderBlock (rig.engine, 256);

    // The new volume and pan are written into the pad's live values while the voice is sounding.
    auto& live = rig.engine.kit.getPad (0).liveValues();
    live.volume.store (0.2f);
    live.pan.store (-1.0f);
    juce::AudioBuffer<float> out (2, 0);
    for (int block = 0; block < 4; ++block)
    {
        const auto part = renderBlock (rig.engine, 128);
        // keepExistingContent = true, so each 128-sample piece is appended after what is already
        // there.
        out.setSize (2, out.getNumSamples() + 128, true);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, out.getNumSamples() - 128, part, ch, 0, 128);
    }

    // The ramp length in samples at 44.1 kHz, rounded to the nearest integer.
    const int rampSamples = (int) std::lround (44100.0 * DrumEngine::levelRampSeconds);
    float largestStep = 0.0f;
    // Starting from the settled level means the very first output sample's change is measured too.
    float previous[2] { rootHalf, rootHalf };
    for (int i = 0; i < out.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            largestStep = std::max (largestStep, std::abs (out.getSample (ch, i) - previous[ch]));
            previous[ch] = out.getSample (ch, i);
        }
    // From 0.707 to 0.2 (left) and to 0 (right) over the ramp: each sample moves by its share.
    EXPECT_LE (largestStep, rootHalf / (float) rampSamples * 1.05f);
    EXPECT_GT (std::abs (out.getSample (1, 1) - rootHalf), 0.0f) << "the ramp starts at once";
    // Ten samples past the ramp, left sits at the new volume 0.2 (hard left) and right at 0.
    EXPECT_NEAR (out.getSample (0, rampSamples + 10), 0.2f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, rampSamples + 10), 0.0f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.2f, 1.0e-5f);

    // A new hit after silence starts at its settings (no ramp from the old level).
    Rig fresh;
    fresh.load (0, fresh.dc);
    // Volume is set before the hit, so the first sample is already 0.5·rootHalf.
    fresh.engine.kit.getPad (0).liveValues().volume.store (0.5f);
    fresh.engine.trigger (0, 1.0f, 0);
    EXPECT_NEAR (renderBlock (fresh.engine, 16).getSample (0, 0), 0.5f * rootHalf, 1.0e-6f);
}

TEST (DrumEngine, VelocityLayersChooseTheSlotAndRoundRobinWithinTheLayer)
{
    // Slot k holds the constant (k + 1) / 10; a layer is a velocity range, {0, 0} no range.
    struct Case
    {
        const char* what;
        std::vector<VelocityRange> slots;
        RoundRobinMode mode;
        std::vector<int> velocities; // MIDI note-on velocities, one hit per block
        std::vector<int> expected;   // slot heard per hit
    };
    // "sequential within a layer": slots 0-1 cover 1..63 and slots 2-4 cover 64..127. Each layer
    // keeps its own position: hits at 100 give 2, 3, 4, 2, and hits at 20 give 0, 1, 0. For
    // "nearest layer", 61 is 1 from layer 0. 70 is 10 from both layers and the tie goes to the
    // lower one. 71 is nearer 80.
    const Case cases[] {
        { "two layers", { { 1, 63 }, { 64, 127 } }, RoundRobinMode::sequential, { 1, 63, 64, 127, 20 }, { 0, 0, 1, 1, 0 } },
        { "sequential within a layer", { { 1, 63 }, { 1, 63 }, { 64, 127 }, { 64, 127 }, { 64, 127 } },
          RoundRobinMode::sequential, { 100, 100, 20, 100, 20, 100, 20 }, { 2, 3, 0, 4, 1, 2, 0 } },
        { "nearest layer below, above and on a tie", { { 40, 60 }, { 80, 100 } }, RoundRobinMode::sequential,
          { 10, 61, 70, 71, 127, 79 }, { 0, 0, 0, 1, 1, 1 } },
        { "slots without a range play at every velocity", { { 0, 0 }, { 100, 127 } }, RoundRobinMode::sequential,
          { 20, 20, 110, 110, 110 }, { 0, 0, 0, 1, 0 } },
        { "no ranges: round robin over every slot", { {}, {}, {} }, RoundRobinMode::sequential, { 5, 127, 64, 1 }, { 0, 1, 2, 0 } },
        { "random-no-repeat stays inside the layer", { { 1, 50 }, { 1, 50 }, { 51, 127 }, { 51, 127 } },
          RoundRobinMode::randomNoRepeat, { 30, 30, 30, 30, 30, 30 }, {} },
        { "random stays inside the layer", { { 1, 50 }, { 51, 127 }, { 51, 127 }, { 51, 127 } },
          RoundRobinMode::random, { 90, 90, 90, 90, 90, 90, 90, 90 }, {} },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        for (size_t k = 0; k < c.slots.size(); ++k)
        {
            const auto f = qora::test::writeConstant (rig.tmp, "s" + juce::String ((int) k) + ".wav", (float) (k + 1) / 10.0f);
            // The first file is loaded into the pad; each later one is added as a variation with
            // its own range.
            ASSERT_TRUE (k == 0 ? rig.engine.kit.loadSample (0, f, c.slots[k]) : rig.engine.kit.addVariation (0, f, c.slots[k]));
        }
        // A fixed curve keeps every hit at full level, so the level names the slot.
        editPad (rig.engine, 0, [&] (PadParams& p) { p.velocityCurve = VelocityCurve::fixed; p.rrMode = c.mode; });

        std::vector<int> heard;
        for (const int velocity : c.velocities)
        {
            const auto out = renderBlock (rig.engine, 32, notes ({ juce::MidiMessage::noteOn (1, 36, (uint8_t) velocity) }));
            // Slot k renders (k+1)/10·rootHalf, so dividing by rootHalf, scaling by 10 and
            // subtracting 1 gives k. For example, 0.3·rootHalf gives slot 2, and silence gives −1.
            heard.push_back ((int) std::lround (out.getSample (0, 4) / rootHalf * 10.0f) - 1);
        }
        if (! c.expected.empty())
        {
            EXPECT_EQ (heard, c.expected) << c.what;
            continue;
        }
        // Random modes: every hit from the layer that holds the velocity, both of its slots heard,
        // and random-no-repeat never plays a slot twice in a row within a two-slot layer.
        std::set<int> distinct;
        for (size_t i = 0; i < heard.size(); ++i)
        {
            // Rejects a silent hit (−1) before it is used as an index.
            ASSERT_GE (heard[i], 0) << c.what;
            EXPECT_TRUE (c.slots[(size_t) heard[i]].holds (c.velocities[i])) << c.what << " hit " << i;
            if (c.mode == RoundRobinMode::randomNoRepeat && i > 0)
            {
                EXPECT_NE (heard[i], heard[i - 1]) << c.what;
            }
            distinct.insert (heard[i]);
        }
        // Over 6 or 8 hits, both slots of the chosen layer must turn up at least once.
        EXPECT_GE (distinct.size(), 2u) << c.what;
    }
}

TEST (DrumEngine, VelocityCurveAndFilterStillApplyOnALayeredPad)
{
    Rig rig;
    ASSERT_TRUE (rig.engine.kit.loadSample (0, qora::test::writeConstant (rig.tmp, "soft.wav", 0.5f), { 1, 63 }));
    ASSERT_TRUE (rig.engine.kit.addVariation (0, qora::test::writeConstant (rig.tmp, "hard.wav", 1.0f), { 64, 127 }));
    editPad (rig.engine, 0, [] (PadParams& p) { p.velocityCurve = VelocityCurve::exponential; });
    rig.engine.trigger (0, 0.25f, 0); // velocity 32: the soft layer, shaped to 0.0625
    auto out = renderBlock (rig.engine, 16);
    // The soft file's 0.5 times the shaped velocity 0.0625, at centre pan.
    EXPECT_NEAR (out.getSample (0, 5), 0.5f * 0.0625f * rootHalf, 1.0e-6f);
    rig.engine.trigger (0, 1.0f, 0);
    out = renderBlock (rig.engine, 16);
    // Velocity 1 picks the hard layer; the exponential curve leaves 1² = 1.
    EXPECT_NEAR (out.getSample (0, 5), 1.0f * rootHalf, 1.0e-6f);

    // The velocity filter still closes with the velocity on the layer it picked.
    editPad (rig.engine, 0, [] (PadParams& p) { p.velocityCurve = VelocityCurve::linear; p.velFilter.enabled = true; });
    rig.engine.trigger (0, 0.1f, 0);
    out = renderBlock (rig.engine, 16);
    EXPECT_LT (out.getSample (0, 1), 0.5f * 0.1f * rootHalf * 0.5f); // the low-pass rises from 0
}
