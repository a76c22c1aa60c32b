// Sample-accurate timing at the processor boundary, driven the way a host drives it: a play head
// that reports tempo, position in quarter notes and samples, the playing flag and loop points at
// the first sample of every block.

#include "AllocationCounter.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

using qora::QoraPlugin;

namespace
{
// Every host in this file runs at 48000 Hz, so one beat is 60 / bpm × 48000 samples, e.g. 24000 at
// 120 bpm.
constexpr double rate = 48000.0;

// Returns whatever position the test stored last; run() overwrites `info` before each block, so
// the processor sees one position per block.
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Where the host's transport starts and how it moves. */
struct Transport
{
    double bpm = 120.0;
    double startPpq = 0.0;
    // Loop points are in quarter notes and are reported only when `looping` is set.
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    /** The host switches to `newBpm` at the first block that starts at or after song position `changeAt`. */
    std::optional<double> changeAt;
    double newBpm = 0.0;
};

/** A DC buffer: every sound it makes is non-zero from its first sample and exactly 0 after it ends. */
juce::AudioBuffer<float> dc (int channels, int frames, float value)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, frames);
    return b;
}

/** A processor whose slicer holds 16 slices of 2400 frames of DC, routed to the slicer. */
struct SlicerHost
{
    SlicerHost()
    {
        // 16 × 2400 frames of 0.5, cut into 16 slices, so each slice is 2400 frames of constant
        // sound, shorter than any beat at the tempos used.
        const auto f = folder.file ("dc.wav");
        EXPECT_TRUE (qora::test::writeWav (f, dc (1, 16 * 2400, 0.5f), rate));
        EXPECT_TRUE (p.slicer.loadFile (f));
        p.slicer.autoSlice (16);
        p.slicer.publishToEngine (p.slicePlayer);
        // 4096 is the largest block size the tests hand to processBlock.
        p.prepareToPlay (rate, 4096);
        // Set to 1 here, whereas DrumHost leaves it untouched and its MIDI reaches the drum pads.
        p.slicerOwnsKeyboard = 1;
        // `p` is declared after `head`, so it is destroyed first and never holds a dangling play
        // head.
        p.setPlayHead (&head);
    }

    /**
        Plays `total` samples in blocks cycling through `blockSizes`, the play head reporting the
        host position at each block's first sample; returns the left channel. When `changedAt`
        is given it receives the sample and song position where a tempo change took effect.
    */
    std::vector<float> run (const Transport& t, const std::vector<int>& blockSizes, int total,
                            std::pair<int64_t, double>* changedAt = nullptr)
    {
        std::vector<float> out;
        out.reserve ((size_t) total);
        // `ppq` is what the host reports and jumps back at a loop end; `song` only moves forward
        // and decides when a tempo change happens.
        double bpm = t.bpm, ppq = t.startPpq, song = t.startPpq;
        int64_t samples = 0;
        size_t next = 0;
        while ((int) out.size() < total)
        {
            // The change lands on a block boundary, not exactly at changeAt. At 120 bpm with
            // 512-sample blocks, 2.0 quarter notes is sample 48000, so the first block at or past
            // it starts at 48128, song 2.00533. The 1e-12 absorbs drift from summing n·q, and `bpm
            // != newBpm` makes the switch happen once.
            if (t.changeAt && bpm != t.newBpm && song >= *t.changeAt - 1e-12)
            {
                bpm = t.newBpm;
                if (changedAt != nullptr)
                    *changedAt = { samples, song };
            }
            // Cycles through the schedule and trims the last block so exactly `total` samples are
            // produced.
            const int n = std::min (blockSizes[next++ % blockSizes.size()], total - (int) out.size());
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            // Sample time is recomputed from ppq at the current tempo rather than counted. It
            // therefore jumps back with a loop and is rescaled after a tempo change.
            info.setTimeInSamples ((int64_t) std::llround (ppq * 60.0 / bpm * rate));
            // A default-constructed JUCE TimeSignature is 4/4, which the four-beat bars in the
            // tests below assume.
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
            if (t.looping)
            {
                info.setIsLooping (true);
                info.setLoopPoints (juce::AudioPlayHead::LoopPoints { t.loopStart, t.loopEnd });
            }
            head.info = info;

            juce::AudioBuffer<float> buffer (2, n);
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);

            // Quarter notes per sample, e.g. 120 / 60 / 48000 = 1/24000.
            const double q = bpm / 60.0 / rate;
            song += n * q;
            ppq += n * q;
            // Wraps only on the block that crosses loopEnd and subtracts the loop length, so
            // overshoot carries over: with loop 0..16, ppq 16.01 becomes 0.01.
            if (t.looping && ppq - n * q < t.loopEnd && ppq >= t.loopEnd)
                ppq -= t.loopEnd - t.loopStart;
            samples += n;
        }
        return out;
    }

    qora::test::TempFolder folder;
    HostPlayHead head;
    QoraPlugin p;
};

/** Samples where the output goes from silence to sound. */
std::vector<int64_t> onsets (const std::vector<float>& out)
{
    // A sound at index 0 counts as an onset. Sounds with no exact zero between them merge into
    // one, which the short DC slices rule out.
    std::vector<int64_t> found;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f && (i == 0 || out[i - 1] == 0.0f))
            found.push_back ((int64_t) i);
    return found;
}

/** Step on every beat of row 0 (slice 0), with one bar condition. */
void everyBeat (QoraPlugin& p, qora::StepCondition cond = qora::StepCondition::always)
{
    // Steps 0, 4, 8 and 12 of the sixteen: one per beat of a four-beat bar.
    for (int k = 0; k < 16; k += 4)
    {
        p.slicePlayer.sequencer.step (0, 0, k).on = true;
        p.slicePlayer.sequencer.step (0, 0, k).cond = (uint8_t) cond;
    }
    p.slicePlayer.sequencer.setPlaying (true);
}

// Counts must match exactly, and ASSERT returns before indexing a shorter list. Each onset may
// differ by one sample because expected positions are rounded from fractional ones.
void expectOnsets (const std::vector<int64_t>& found, const std::vector<int64_t>& expected, const std::string& what)
{
    ASSERT_EQ (found.size(), expected.size()) << what;
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_LE (std::abs (found[i] - expected[i]), 1) << what << ", onset " << i << " at " << found[i]
                                                          << ", expected " << expected[i];
}
} // namespace

TEST (Timing, SequencerStepsSoundOnTheirExactSampleAtEveryBlockSizeAndTempo)
{
    // Sizes that divide a beat unevenly and a mixed cycle put beats at many different offsets
    // inside blocks.
    const std::vector<std::vector<int>> blockSchedules { { 1 }, { 17 }, { 64 }, { 512 }, { 2048 }, { 4096 },
                                                         { 512, 77, 1024, 3, 2048, 300 } };
    for (const double bpm : { 60.0, 120.0, 174.0 })
        for (const double startPpq : { 0.0, -4.0 }) // from the top, and with a bar of pre-roll
            for (const auto& blocks : blockSchedules)
            {
                if (blocks.size() == 1 && blocks[0] == 1 && bpm != 174.0)
                    continue; // one-sample blocks are slow to run; one tempo shows them
                SlicerHost host;
                everyBeat (host.p);
                const double beatsToPlay = 9.0;
                // Nine beats of output, e.g. ceil(9 × 24000) = 216000 samples at 120 bpm.
                const int total = (int) std::ceil (beatsToPlay * 60.0 / bpm * rate);
                Transport t;
                t.bpm = bpm;
                t.startPpq = startPpq;
                const auto found = onsets (host.run (t, blocks, total));

                std::vector<int64_t> expected;
                // Beats at whole quarter notes from ceil(startPpq). With a -4 start at 120 bpm,
                // beats -4..4 sound at samples 0, 24000 … 192000, so pre-roll steps play too.
                // floor(x + 0.5) rounds, e.g. 16551.72 → 16552 at 174 bpm.
                for (double beat = std::ceil (startPpq); beat < startPpq + beatsToPlay; beat += 1.0)
                    expected.push_back ((int64_t) std::floor ((beat - startPpq) * 60.0 / bpm * rate + 0.5));
                expectOnsets (found, expected, "bpm " + std::to_string (bpm) + " start " + std::to_string (startPpq)
                                                   + " first block " + std::to_string (blocks[0]));
            }
}

TEST (Timing, TempoChangeMidBarMovesTheFollowingSteps)
{
    for (const int n : { 64, 512, 2048 })
    {
        SlicerHost host;
        everyBeat (host.p);
        Transport t;
        t.bpm = 120.0;
        t.changeAt = 2.0;
        t.newBpm = 90.0;
        std::pair<int64_t, double> changed { -1, 0.0 };
        // Six seconds is 288000 samples.
        const auto found = onsets (host.run (t, { n }, (int) (6.0 * rate), &changed));
        // Fails if the run never reached song position 2.0 and so never changed tempo.
        ASSERT_GE (changed.first, 0);

        std::vector<int64_t> expected;
        for (double beat = 0.0;; beat += 1.0)
        {
            // Beats before the actual change keep 120-bpm positions; later ones count 32000
            // samples per beat from the change. With 512-sample blocks the change is at 48128,
            // song 2.00533, so beat 2 stays at 48000. Beat 3 lands at 48128 + 0.99467 × 32000 ≈
            // 79957.
            const double at = beat < changed.second ? beat * 60.0 / 120.0 * rate
                                                    : (double) changed.first + (beat - changed.second) * 60.0 / 90.0 * rate;
            if (at >= 6.0 * rate - 0.5)
                break;
            expected.push_back ((int64_t) std::floor (at + 0.5));
        }
        expectOnsets (found, expected, "block " + std::to_string (n));
    }
}

TEST (Timing, BarConditionsFollowTheHostBarsInsideAndOutsideALoop)
{
    // Which bars (0-based, counted from host position 0) each condition plays in, over bars 0..7.
    struct Case { qora::StepCondition cond; std::vector<int> bars; };
    const std::vector<Case> cases {
        { qora::StepCondition::always, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { qora::StepCondition::every2nd, { 0, 2, 4, 6 } },
        { qora::StepCondition::every4th, { 0, 4 } },
        { qora::StepCondition::fill4thBar, { 3, 7 } },
        { qora::StepCondition::firstBarOnly, { 0, 4 } },
        { qora::StepCondition::not2nd, { 1, 3, 5, 7 } },
    };
    constexpr double bpm = 150.0;
    // 19200 samples per beat at 150 bpm; a bar is 76800.
    const double beat = 60.0 / bpm * rate;
    for (const bool loop : { false, true })
        for (const int n : { 441, 2048 })
            for (const auto& c : cases)
            {
                SlicerHost host;
                everyBeat (host.p, c.cond);
                Transport t;
                t.bpm = bpm;
                if (loop) // bars 1-4 looped twice: the host's bars 0..3, then 0..3 again
                {
                    t.looping = true;
                    t.loopStart = 0.0;
                    t.loopEnd = 16.0;
                }
                // 32 beats is eight four-beat bars of output.
                const auto found = onsets (host.run (t, { n }, (int) std::ceil (32.0 * beat)));

                std::vector<int64_t> expected;
                for (int songBar = 0; songBar < 8; ++songBar)
                {
                    // While looping, song bars 4..7 replay host bars 0..3, so the conditions see
                    // the host bar. The onsets still advance with song time. For every4th that
                    // gives 0, 19200, 38400, 57600, and then again from 307200.
                    const int hostBar = loop ? songBar % 4 : songBar;
                    if (std::find (c.bars.begin(), c.bars.end(), hostBar) == c.bars.end())
                        continue;
                    for (int b = 0; b < 4; ++b)
                        expected.push_back ((int64_t) std::floor ((songBar * 4 + b) * beat + 0.5));
                }
                expectOnsets (found, expected, std::string (loop ? "loop" : "no loop") + " block " + std::to_string (n)
                                                   + " cond " + std::to_string ((int) c.cond));
            }
}

TEST (Timing, MidiSliceNotesStartAndGateOnTheirOwnSample)
{
    struct Case { int onAt; int offAt; }; // offAt < 0: no note-off; offsets past 511 are in the next block
    for (const auto c : { Case { 0, -1 }, Case { 1, -1 }, Case { 255, -1 }, Case { 511, -1 }, Case { 10, 300 },
                          Case { 100, 101 }, Case { 400, 700 }, Case { 300, 1023 } })
    {
        SlicerHost host;
        // Gating is switched on for slice 3, since the note-off checks below expect the sound to
        // stop. The slicer is then published to the player again, as the host's constructor did.
        auto params = host.p.slicer.getSlices()[3].params;
        params.gate = true;
        host.p.slicer.setSliceParams (3, params);
        host.p.slicer.publishToEngine (host.p.slicePlayer);

        std::vector<float> out;
        // Three 512-sample blocks make 1536 samples, shorter than a 2400-frame slice, so only a
        // note-off can end the sound.
        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            // Each event goes in the block holding its absolute sample, at the offset inside it:
            // {300, 1023} puts the note-on in block 0 at 300 and the note-off in block 1 at 511.
            if (c.onAt / 512 == block)
                midi.addEvent (juce::MidiMessage::noteOn (1, 39, (uint8_t) 100), c.onAt % 512);
            if (c.offAt >= 0 && c.offAt / 512 == block)
                midi.addEvent (juce::MidiMessage::noteOff (1, 39), c.offAt % 512);
            host.p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        const std::string what = "on " + std::to_string (c.onAt) + " off " + std::to_string (c.offAt);
        const auto found = onsets (out);
        ASSERT_EQ (found.size(), 1u) << what;
        EXPECT_EQ (found[0], c.onAt) << what;
        if (c.offAt >= 0)
        {
            // Sound must last up to the sample just before the note-off, then be exactly zero from
            // it on.
            EXPECT_NE (out[(size_t) c.offAt - 1], 0.0f) << what;
            for (size_t i = (size_t) c.offAt; i < out.size(); ++i)
                ASSERT_EQ (out[i], 0.0f) << what << " at " << i;
        }
    }
}

namespace
{
/** A processor with a 1 s ramp (0.25 rising by 1e-5 a frame) on pads 0 and 1, routed to the drums. */
struct DrumHost
{
    DrumHost()
    {
        // Frame i holds 0.25 + i × 1e-5, so an output value shows which frame a voice is reading,
        // e.g. frame 511 is 0.25511.
        juce::AudioBuffer<float> ramp (1, 48000);
        for (int i = 0; i < 48000; ++i)
            ramp.setSample (0, i, 0.25f + (float) i * 1.0e-5f);
        const auto f = folder.file ("ramp.wav");
        EXPECT_TRUE (qora::test::writeWav (f, ramp, rate));
        p.prepareToPlay (rate, 512);
        for (int pad = 0; pad < 2; ++pad)
            EXPECT_TRUE (p.drumEngine.kit.loadSample (pad, f));
    }
    void set (int pad, const std::function<void (qora::PadParams&)>& change)
    {
        // getParams is read into a local copy, changed, and written back whole with setParams.
        auto params = p.drumEngine.kit.getPad (pad).getParams();
        change (params);
        p.drumEngine.kit.getPad (pad).setParams (params);
    }
    std::vector<float> block (const std::vector<std::pair<int, juce::MidiMessage>>& events, int n = 512)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        for (const auto& [at, m] : events)
            midi.addEvent (m, at);
        p.processBlock (buffer, midi);
        // Only the left channel is returned, with `n` samples.
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
    }
    qora::test::TempFolder folder;
    QoraPlugin p;
};
} // namespace

TEST (Timing, DrumChokesMonoAndNoteOffsCutOnTheCuttingNotesSample)
{
    // About 0.7071; an expected output is this gain times the ramp value at the frame being read.
    const float g = std::cos (juce::MathConstants<float>::pi / 4.0f); // centre pan, full velocity
    for (const int at : { 0, 1, 37, 256, 511 })
    {
        const std::string what = "offset " + std::to_string (at);

        // Choke group: pad 1 (same group, its sample cleared) silences pad 0 at the note.
        {
            DrumHost host;
            // Pad 0 loops, so it is still sounding in the second block. Pad 1 has no sample, so
            // any sound after the offset could only come from pad 0.
            host.set (0, [] (auto& p) { p.chokeGroup = 2; p.playbackMode = qora::PlaybackMode::loop; });
            host.set (1, [] (auto& p) { p.chokeGroup = 2; });
            host.p.drumEngine.kit.getPad (1).clearSamples();
            host.block ({ { 0, juce::MidiMessage::noteOn (1, 36, 1.0f) } });
            const auto out = host.block ({ { at, juce::MidiMessage::noteOn (1, 37, 1.0f) } });
            for (int i = 0; i < at; ++i)
                ASSERT_NE (out[(size_t) i], 0.0f) << what << " at " << i;
            for (int i = at; i < 512; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << what << " at " << i;
        }

        // Mono and one-shot retriggers restart the pad at the note: the ramp starts again there.
        for (const bool mono : { true, false })
        {
            DrumHost host;
            host.set (0, [mono] (auto& p) {
                p.polyphony = mono ? 1 : 8;
                p.playbackMode = mono ? qora::PlaybackMode::loop : qora::PlaybackMode::oneshot;
            });
            host.block ({ { 0, juce::MidiMessage::noteOn (1, 36, 1.0f) } });
            const auto out = host.block ({ { at, juce::MidiMessage::noteOn (1, 36, 1.0f) } });
            if (at > 0)
            {
                // The first hit began at sample 0 of the previous 512-sample block, so just before
                // the retrigger it reads frame 511 + at. For offset 37 that gives 0.7071 × 0.25548
                // ≈ 0.18065.
                EXPECT_NEAR (out[(size_t) at - 1], g * (0.25f + (float) (511 + at) * 1.0e-5f), 1e-5f) << what;
            }
            // A single g × 0.25 also means that, in the eight-voice one-shot case, the earlier
            // voice of pad 0 adds nothing at the retrigger sample.
            EXPECT_NEAR (out[(size_t) at], g * 0.25f, 1e-5f) << what << (mono ? " mono" : " one-shot");
        }

        // A sustain pad stops at its note-off.
        {
            DrumHost host;
            host.set (0, [] (auto& p) { p.playbackMode = qora::PlaybackMode::sustain; });
            host.block ({ { 0, juce::MidiMessage::noteOn (1, 36, 1.0f) } });
            const auto out = host.block ({ { at, juce::MidiMessage::noteOff (1, 36) } });
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (out[(size_t) i] != 0.0f, i < at) << what << " at " << i;
        }

        // A hit starts on its own sample.
        {
            DrumHost host;
            const auto out = host.block ({ { at, juce::MidiMessage::noteOn (1, 37, 1.0f) } });
            const auto found = onsets (out);
            ASSERT_EQ (found.size(), 1u) << what;
            EXPECT_EQ (found[0], at) << what;
        }
    }
}

TEST (Timing, MidiOfABlockWithoutSamplesActsAtTheNextBlocksStart)
{
    DrumHost drums;
    // A zero-sample block yields an empty vector; its note-on must still take effect at sample 0
    // of the next block.
    EXPECT_TRUE (drums.block ({ { 0, juce::MidiMessage::noteOn (1, 36, 1.0f) } }, 0).empty());
    const auto out = drums.block ({});
    EXPECT_NE (out[0], 0.0f);

    SlicerHost slices;
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (uint8_t) 100), 0);
    slices.p.processBlock (empty, midi);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer none;
    slices.p.processBlock (buffer, none);
    EXPECT_NE (buffer.getSample (0, 0), 0.0f);
}

TEST (Timing, CallbackAllocatesAndFreesNothingWithStepsSliceNotesChokesAndBpmSync)
{
    SlicerHost host;
    auto& p = host.p;
    // Steps on every other position of all sixteen rows, so many slices are triggered per bar.
    for (int row = 0; row < 16; ++row)
        for (int k = 0; k < 16; k += 2)
            p.slicePlayer.sequencer.step (0, row, k).on = true;
    p.slicePlayer.sequencer.grooveOn = true;
    p.slicePlayer.sequencer.setPlaying (true);

    // BPM SYNC on, with a stretched set published.
    p.slicer.setOriginalBpm (100.0);
    p.slicer.setBpmSync (true);
    p.slicePlayer.bpmSync = true;
    // The snapshot is checked right after this call, so stretchAll must have published the set
    // before returning.
    p.stretchThread->stretchAll (120.0, {});
    ASSERT_NE (p.slicePlayer.stretchedSetSnapshot(), nullptr);

    // Drum pads in one choke group, and a kit loading on another thread while the audio runs.
    const auto tone = host.folder.file ("tone.wav");
    ASSERT_TRUE (qora::test::writeWav (tone, qora::test::makeSine (2, 24000, rate, 110.0, 0.5f), rate));
    for (int pad = 0; pad < 4; ++pad)
    {
        ASSERT_TRUE (p.drumEngine.kit.loadSample (pad, tone));
        auto params = p.drumEngine.kit.getPad (pad).getParams();
        params.chokeGroup = 1;
        params.compressor.enabled = params.eq.enabled = true;
        p.drumEngine.kit.getPad (pad).setParams (params);
    }

    juce::MidiBuffer midi;
    // Note-ons every 7 samples cycling 36..39 cover offsets 0..441. The same buffer is replayed
    // each block, with a note-off at 300 and a 64-byte sysex at 302 among them.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 4, (uint8_t) 100), i * 7);
    midi.addEvent (juce::MidiMessage::noteOff (1, 37), 300);
    const juce::uint8 sysex[64] {};
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 302);

    juce::AudioBuffer<float> buffer (2, 512);
    auto playBlocks = [&] (int count) {
        for (int block = 0; block < count; ++block)
        {
            // Even blocks go to the drums (chokes), odd ones to the slicer (slice notes).
            p.slicerOwnsKeyboard = block % 2; // drum blocks (chokes) and slicer blocks (slice notes)
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            // 512 samples at 120 bpm advance 512 × 2 / 48000 ≈ 0.0213 quarter notes per block.
            info.setPpqPosition (block * 512 * 2.0 / rate);
            host.head.info = info;
            p.processBlock (buffer, midi);
        }
    };
    // These blocks run before the counting scope opens; only later blocks are counted.
    playBlocks (4); // warm up

    std::atomic<bool> loading { true };
    // Loads onto pads 4..11 while blocks are played, 20 loads in all.
    std::thread loader ([&] {
        for (int i = 0; i < 20; ++i)
            p.drumEngine.kit.loadSample (4 + i % 8, tone);
        loading = false;
    });

    size_t heapCalls = 0;
    int blocks = 0;
    {
        qora::test::ScopedAllocationCount allocations;
        do
        {
            playBlocks (2);
            blocks += 2;
        } while (loading.load() || blocks < 400);
        heapCalls = allocations.count();
    }
    loader.join();
    EXPECT_EQ (heapCalls, 0u) << (qora::test::ScopedAllocationCount::countsCAllocator() ? "C and C++ allocator" : "C++ allocator");
    // Fails if nothing was sounding or pending, which would make a zero allocation count
    // meaningless.
    EXPECT_GT (p.drumEngine.getNumActiveVoices() + p.slicePlayer.pendingTriggers(), 0);
}
