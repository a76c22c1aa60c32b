#include "engine/slicer/SlicePlayer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qora;

namespace
{
using BufferPtr = std::shared_ptr<const juce::AudioBuffer<float>>;

/** A ramp: sample i holds i / frames, so a voice's read position shows in its output. */
BufferPtr ramp (int frames, int channels = 1)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b->setSample (c, i, (float) i / (float) frames);
    return b;
}

/** A table whose slot s plays frames [s * length, (s + 1) * length) of `source`. */
SliceTable tableOf (BufferPtr source, int length, double fileRate, SliceParams params = {})
{
    SliceTable t;
    t.source = std::move (source);
    t.sampleRate = fileRate;
    for (int s = 0; s < SliceTable::numSlots; ++s)
    {
        auto& slot = t.slots[(size_t) s];
        slot.playStart = s * length;
        slot.playEnd = (s + 1) * length;
        slot.params = params;
        slot.active = slot.playEnd <= t.source->getNumSamples();
    }
    return t;
}

struct Rig
{
    explicit Rig (double hostRate = 48000.0, int sliceLength = 2000, SliceParams params = {}, double fileRate = 0.0)
        : source (ramp (sliceLength * 16))
    {
        player.prepare (hostRate, 512);
        player.publishTable (tableOf (source, sliceLength, fileRate > 0.0 ? fileRate : hostRate, params));
        out.setSize (2, 8192);
    }
    void render (int n)
    {
        out.clear();
        player.render (out, n);
    }
    int activeVoices() const
    {
        int count = 0;
        for (int v = 0; v < SlicePlayer::numVoices; ++v)
            count += player.voice (v).active ? 1 : 0;
        return count;
    }
    BufferPtr source;
    SlicePlayer player;
    juce::AudioBuffer<float> out;
};
} // namespace

TEST (SlicePlayer, FiveNoteOnsTakeOverTheFirstVoiceOfTheSlice)
{
    Rig rig;
    for (int i = 0; i < 4; ++i)
        rig.player.noteOn (2, 1.0f);
    rig.render (100);
    for (int v = 8; v < 12; ++v)
    {
        EXPECT_TRUE (rig.player.voice (v).active) << v;
        EXPECT_DOUBLE_EQ (rig.player.voice (v).position, 4000.0 + 100.0);
    }
    rig.player.noteOn (2, 1.0f);
    rig.render (1);
    EXPECT_DOUBLE_EQ (rig.player.voice (8).position, 4001.0); // restarted from its start
    EXPECT_FLOAT_EQ (rig.player.voice (8).envelope, 0.005f);
    EXPECT_DOUBLE_EQ (rig.player.voice (9).position, 4101.0);
    EXPECT_EQ (rig.activeVoices(), 4);
    EXPECT_EQ (rig.player.takeLastTriggered(), 2);
    EXPECT_EQ (rig.player.takeLastTriggered(), -1);
}

TEST (SlicePlayer, NoOverlapKeepsOnlyTheLastStartedSlice)
{
    Rig rig;
    rig.player.noOverlap = true;
    rig.player.sequencer.step (0, 0, 0).on = true;
    rig.player.sequencer.step (0, 3, 0).on = true;
    rig.player.sequencer.setPlaying (true);
    rig.render (64);
    EXPECT_EQ (rig.activeVoices(), 1);
    EXPECT_TRUE (rig.player.voice (12).active);

    rig.player.noOverlap = false;
    rig.player.noteOn (0, 1.0f);
    rig.player.noteOn (5, 1.0f);
    rig.render (64);
    EXPECT_EQ (rig.activeVoices(), 3);
}

TEST (SlicePlayer, BlockEventsActOnTheirOwnSample)
{
    // NO OVERLAP: slice 0 at 100 sounds alone until slice 5 cuts it at 300.
    Rig rig;
    rig.player.noOverlap = true;
    rig.player.noteOnAt (0, 1.0f, 100);
    rig.player.noteOnAt (5, 1.0f, 300);
    rig.render (512);
    EXPECT_EQ (rig.out.getSample (0, 99), 0.0f);
    EXPECT_NE (rig.out.getSample (0, 101), 0.0f);
    // The ramp shows where each voice reads: slice 0 from frame 0 at sample 100, slice 5 from
    // frame 10000 at sample 300 (slice 0 cut there), both with the first attack step of 0.005.
    const float centre = std::sqrt (0.5f) * 0.005f;
    EXPECT_NEAR (rig.out.getSample (0, 101), (1.0f / 32000.0f) * std::sqrt (0.5f) * 0.01f, 1e-9f);
    EXPECT_NEAR (rig.out.getSample (0, 300), (10000.0f / 32000.0f) * centre, 1e-7f);
    EXPECT_EQ (rig.activeVoices(), 1);
    EXPECT_DOUBLE_EQ (rig.player.voice (20).position, 5 * 2000.0 + 212.0); // from sample 300 on
    EXPECT_EQ (rig.player.takeLastTriggered(), 5);

    // A fifth start takes voice 8 over at its own offset; the others keep their place.
    Rig takeover;
    for (int i = 0; i < 4; ++i)
        takeover.player.noteOnAt (2, 1.0f, i * 10);
    takeover.player.noteOnAt (2, 1.0f, 200);
    takeover.render (512);
    EXPECT_DOUBLE_EQ (takeover.player.voice (8).position, 4000.0 + 312.0);
    for (int v = 9; v < 12; ++v)
        EXPECT_DOUBLE_EQ (takeover.player.voice (v).position, 4000.0 + 512.0 - (v - 8) * 10.0) << v;

    // Events past the block's end act on its last sample; those of an empty block wait for the next one.
    Rig edges;
    edges.player.noteOnAt (1, 1.0f, 5000);
    edges.render (64);
    EXPECT_DOUBLE_EQ (edges.player.voice (4).position, 2000.0 + 1.0);
    edges.player.noteOnAt (3, 1.0f, 40);
    edges.render (0);
    EXPECT_FALSE (edges.player.voice (12).active);
    edges.render (64);
    EXPECT_DOUBLE_EQ (edges.player.voice (12).position, 6000.0 + 64.0);
}

TEST (SlicePlayer, TuneAndReverseChangeRateAndDirection)
{
    SliceParams up;
    up.tune = 12.0f;
    Rig rig (48000.0, 1000, up);
    rig.player.noteOn (0, 1.0f);
    rig.render (499);
    EXPECT_TRUE (rig.player.voice (0).active);
    EXPECT_DOUBLE_EQ (rig.player.voice (0).rate, 2.0);
    rig.render (2);
    EXPECT_FALSE (rig.player.voice (0).active); // the 1000 frames took 500 output samples

    SliceParams back;
    back.reverse = true;
    Rig rev (48000.0, 1000, back);
    rev.player.noteOn (1, 1.0f);
    rev.render (1);
    EXPECT_DOUBLE_EQ (rev.player.voice (4).rate, -1.0);
    EXPECT_DOUBLE_EQ (rev.player.voice (4).position, 1999.0 - 1.0); // started at end - 1
    rev.render (999);
    EXPECT_DOUBLE_EQ (rev.player.voice (4).position, 999.0);
    EXPECT_TRUE (rev.player.voice (4).active);
    rev.render (1);
    EXPECT_FALSE (rev.player.voice (4).active); // below start
}

TEST (SlicePlayer, DecayLimitsTheLengthAndStartsTheRelease)
{
    SliceParams p;
    p.decay = 0.1f;
    Rig rig (48000.0, 96000, p); // 2-second slices
    rig.player.noteOn (0, 1.0f);
    rig.render (1);
    EXPECT_FLOAT_EQ (rig.player.voice (0).lengthSamples, 4800.0f);
    rig.render (4734);
    EXPECT_FALSE (rig.player.voice (0).releasing);
    rig.render (1);
    EXPECT_TRUE (rig.player.voice (0).releasing); // from 4736 played samples on
    EXPECT_FLOAT_EQ (rig.player.voice (0).playedSamples, 4736.0f);
    for (int i = 0; i < 2; ++i)
        rig.render (512);
    EXPECT_FALSE (rig.player.voice (0).active); // the 20 ms release ran out
}

TEST (SlicePlayer, FadeInGainsAndEqualPowerPan)
{
    SliceParams p;
    p.fadeIn = 0.25f;
    p.pan = 1.0f;
    p.volume = 0.8f;
    Rig rig (48000.0, 1000, p);
    rig.player.noteOn (0, 0.5f);
    rig.render (300);
    const auto& v = rig.player.voice (0);
    EXPECT_FLOAT_EQ (v.gainLeft, 0.0f);
    EXPECT_FLOAT_EQ (v.gainRight, 0.4f);
    EXPECT_FLOAT_EQ (v.fadeInSamples, 250.0f);
    // Output = source at the read position (frame i of the ramp: i / 16000) × 0.4 (gain) × fade
    // × envelope; envelope = (i + 1) × 0.005 up to 1.
    struct Case { int sample; float fade; };
    for (const auto c : { Case { 0, 0.0f }, Case { 125, 0.5f }, Case { 250, 1.0f }, Case { 299, 1.0f } })
    {
        const float env = std::min ((float) (c.sample + 1) * 0.005f, 1.0f);
        const float source = (float) c.sample / 16000.0f;
        EXPECT_NEAR (rig.out.getSample (1, c.sample), source * 0.4f * c.fade * env, 1e-7f) << c.sample;
        EXPECT_EQ (rig.out.getSample (0, c.sample), 0.0f);
    }

    SliceParams centre;
    Rig mid (48000.0, 1000, centre);
    mid.player.noteOn (0, 1.0f);
    mid.render (1);
    EXPECT_NEAR (mid.player.voice (0).gainLeft, 0.70710678f, 1e-6f);
    EXPECT_NEAR (mid.player.voice (0).gainRight, 0.70710678f, 1e-6f);
}

TEST (SlicePlayer, GatedSlicesStopOnNoteOffOthersPlayOn)
{
    SliceParams gated;
    gated.gate = true;
    Rig rig (48000.0, 20000, gated);
    SliceTable t = tableOf (rig.source, 20000, 48000.0, gated);
    t.slots[1].params.gate = false;
    rig.player.publishTable (t);
    rig.player.noteOn (0, 1.0f);
    rig.player.noteOn (1, 1.0f);
    rig.render (64);
    ASSERT_EQ (rig.activeVoices(), 2);
    rig.player.noteOff (0);
    rig.player.noteOff (1);
    rig.player.noteOff (16); // ignored
    rig.render (64);
    EXPECT_FALSE (rig.player.voice (0).active);
    EXPECT_TRUE (rig.player.voice (4).active);
}

TEST (SlicePlayer, StretchedSlotsPlayOnlyWhenSyncedAndReady)
{
    Rig rig;
    auto set = std::make_shared<StretchedSliceSet>();
    set->slots[6] = ramp (777);
    rig.player.publishStretchedSet (set);

    rig.player.bpmSync = true;
    rig.player.noteOn (5, 1.0f); // not ready: plays its range of the sample
    rig.player.noteOn (6, 1.0f);
    rig.render (1);
    EXPECT_EQ (rig.player.voice (20).source, rig.source);
    EXPECT_EQ (rig.player.voice (20).start, 10000);
    EXPECT_EQ (rig.player.voice (24).source, set->slots[6]);
    EXPECT_EQ (rig.player.voice (24).start, 0);
    EXPECT_EQ (rig.player.voice (24).end, 777);

    rig.player.bpmSync = false;
    rig.player.noteOn (6, 1.0f);
    rig.render (1);
    EXPECT_EQ (rig.player.voice (25).source, rig.source);
}

TEST (SlicePlayer, FileRateOverHostRateSetsThePlaybackRate)
{
    Rig rig (44100.0, 2000, {}, 48000.0);
    rig.player.noteOn (0, 1.0f);
    rig.render (1);
    EXPECT_DOUBLE_EQ (rig.player.voice (0).rate, 48000.0 / 44100.0);

    SliceParams p;
    p.tune = -12.0f;
    p.reverse = true;
    Rig slow (96000.0, 2000, p, 48000.0);
    slow.player.noteOn (0, 1.0f);
    slow.render (1);
    EXPECT_DOUBLE_EQ (slow.player.voice (0).rate, -0.25);
}

TEST (SlicePlayer, QueueHoldsSixtyThreePendingTriggers)
{
    Rig rig;
    for (int i = 0; i < 63; ++i)
        rig.player.noteOn (i % 4, 1.0f);
    EXPECT_EQ (rig.player.pendingTriggers(), 63);
    rig.player.takeLastTriggered();
    rig.player.noteOn (9, 1.0f); // lost, but still the last triggered
    EXPECT_EQ (rig.player.pendingTriggers(), 63);
    EXPECT_EQ (rig.player.takeLastTriggered(), 9);
    rig.render (16);
    EXPECT_EQ (rig.player.pendingTriggers(), 0);
    EXPECT_FALSE (rig.player.voice (36).active);

    rig.player.noteOn (-1, 1.0f);
    rig.player.noteOn (16, 1.0f);
    EXPECT_EQ (rig.player.pendingTriggers(), 0);
    EXPECT_EQ (rig.player.takeLastTriggered(), -1);
}

TEST (SlicePlayer, InactiveSlotsAndPublishingSilence)
{
    Rig rig;
    SliceTable t = tableOf (rig.source, 2000, 48000.0);
    t.slots[3].active = false;
    rig.player.publishTable (t);
    rig.player.noteOn (3, 1.0f);
    rig.player.noteOn (4, 1.0f);
    rig.render (32);
    EXPECT_EQ (rig.activeVoices(), 1);
    EXPECT_GT (rig.out.getMagnitude (0, 0, 32), 0.0f);

    rig.player.publishTable (t); // every sounding slice stops
    rig.render (32);
    EXPECT_EQ (rig.activeVoices(), 0);
    EXPECT_EQ (rig.out.getMagnitude (0, 0, 32), 0.0f);

    rig.player.publishTable (SliceTable {}); // nothing loaded
    rig.player.noteOn (0, 1.0f);
    rig.render (32);
    EXPECT_EQ (rig.activeVoices(), 0);
}

TEST (SlicePlayer, ReplacedBuffersOutliveTheVoicesThatPlayThem)
{
    Rig rig (48000.0, 20000);
    std::weak_ptr<const juce::AudioBuffer<float>> old = rig.source;
    rig.player.noteOn (0, 1.0f);
    rig.render (64);

    // A voice keeps the old buffer; the player keeps it after the table moved on.
    auto fresh = ramp (32000);
    auto t = tableOf (fresh, 2000, 48000.0);
    rig.source.reset();
    auto set = std::make_shared<StretchedSliceSet>();
    set->slots[0] = ramp (100);
    std::weak_ptr<const juce::AudioBuffer<float>> oldStretched = set->slots[0];
    rig.player.publishStretchedSet (set);
    set.reset();
    rig.player.publishTable (t);
    rig.player.publishStretchedSet (std::make_shared<StretchedSliceSet>());
    EXPECT_FALSE (old.expired());
    EXPECT_FALSE (oldStretched.expired());

    // After a few blocks nobody holds them any more and a collect frees them.
    for (int i = 0; i < 3; ++i)
        rig.render (64);
    rig.player.collectGarbage();
    rig.player.collectGarbage();
    EXPECT_TRUE (old.expired());
    EXPECT_TRUE (oldStretched.expired());
}

TEST (SliceTriggerQueue, AStalledProducerNeverHoldsUpLaterTriggers)
{
    SliceTriggerQueue queue;
    std::vector<std::pair<int, float>> got;
    const auto take = [&] {
        got.clear();
        queue.drain ([&] (const SliceTrigger& t) { got.push_back ({ t.slice, t.velocity }); });
    };

    const auto stalled = queue.reserve(); // a producer preempted between reserving and publishing
    ASSERT_TRUE (stalled);
    ASSERT_TRUE (queue.push ({ 3, 0.5f }));
    take();
    EXPECT_EQ (got, (std::vector<std::pair<int, float>> { { 3, 0.5f } }));
    EXPECT_EQ (queue.pending(), 0);

    // The late producer's trigger is not lost: it goes in again behind the ones taken.
    EXPECT_TRUE (queue.publish (stalled, { 7, 0.25f }));
    ASSERT_TRUE (queue.push ({ 9, 1.0f }));
    take();
    EXPECT_EQ (got, (std::vector<std::pair<int, float>> { { 7, 0.25f }, { 9, 1.0f } }));

    // A stalled reservation costs no capacity once the consumer has gone past it.
    const auto again = queue.reserve();
    take();
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE (queue.push ({ i % 16, 1.0f })) << i;
    EXPECT_FALSE (queue.push ({ 0, 1.0f }));
    EXPECT_FALSE (queue.publish (again, { 1, 1.0f })); // the ring is full by now: lost, as any push
    take();
    EXPECT_EQ (got.size(), 63u);

    // A producer that wakes after its abandoned entry has been used again by a later ticket must
    // not overwrite that newer trigger: both arrive.
    SliceTriggerQueue ring;
    const auto sleeper = ring.reserve();
    ring.drain ([] (const SliceTrigger&) {}); // gives the sleeper's ticket up
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE (ring.push ({ 2, 1.0f })) << i;
    EXPECT_EQ (ring.drain ([] (const SliceTrigger&) {}), 63);
    ASSERT_TRUE (ring.push ({ 5, 0.5f })); // lands in the sleeper's entry, one round later
    EXPECT_TRUE (ring.publish (sleeper, { 7, 0.25f }));
    std::vector<std::pair<int, float>> last;
    ring.drain ([&] (const SliceTrigger& t) { last.push_back ({ t.slice, t.velocity }); });
    EXPECT_EQ (last, (std::vector<std::pair<int, float>> { { 5, 0.5f }, { 7, 0.25f } }));
}

TEST (SlicePlayerStress, TwoProducersOneConsumerLoseNothingButOverflow)
{
    SliceTriggerQueue queue;
    constexpr int perProducer = 5000;
    std::atomic<int> producersDone { 0 };
    std::atomic<int> dropped { 0 };
    int received = 0;
    std::array<float, 2> lastSeen { -1.0f, -1.0f };
    bool ordered = true;
    std::thread consumer ([&] {
        while (producersDone.load() < 2 || queue.pending() > 0)
            received += queue.drain ([&] (const SliceTrigger& t) {
                auto& last = lastSeen[(size_t) t.slice];
                ordered = ordered && t.velocity > last;
                last = t.velocity;
            });
    });
    auto producer = [&] (int id) {
        for (int i = 0; i < perProducer; ++i)
            while (! queue.push ({ id, (float) i }))
            {
                dropped.fetch_add (1);
                std::this_thread::yield();
            }
        producersDone.fetch_add (1);
    };
    std::thread a (producer, 0), b (producer, 1);
    a.join();
    b.join();
    consumer.join();
    EXPECT_EQ (received, 2 * perProducer); // every accepted trigger arrives exactly once
    EXPECT_TRUE (ordered);                 // and each producer's triggers in its order
    EXPECT_EQ (lastSeen[0], (float) (perProducer - 1));
    EXPECT_EQ (lastSeen[1], (float) (perProducer - 1));
}

// A host moves a slot's volume and pan while its slice sounds: the voice's gains ramp to the new
// values over the level ramp; transpose applies from the next start. A later publish of the same
// model values keeps the automated ones.
TEST (SlicePlayer, LiveVolumeAndPanRampUnderASoundingSlice)
{
    Rig rig (48000.0, 20000);
    rig.player.noteOn (0, 1.0f);
    rig.render (512); // past the attack
    const float before = rig.player.voice (0).gainLeft;
    EXPECT_NEAR (before, 0.70710678f, 1e-6f);

    rig.player.setLiveValue (0, 0, 0.5f); // volume
    rig.player.setLiveValue (0, 1, 1.0f); // pan hard right
    rig.render (64);
    const auto& v = rig.player.voice (0);
    const int rampSamples = (int) (48000.0 * SlicePlayer::levelRampSeconds);
    EXPECT_NEAR (v.gainLeft, before * (1.0f - 64.0f / (float) rampSamples), 1e-4f) << "partway down";
    float largest = 0.0f;
    for (int i = 1; i < 64; ++i)
        largest = std::max (largest, std::abs (rig.out.getSample (0, i) - rig.out.getSample (0, i - 1)));
    EXPECT_LT (largest, 0.002f); // the source ramp moves 1/320000 per sample; a step would be ~0.01
    rig.render (rampSamples);
    EXPECT_FLOAT_EQ (v.gainLeft, 0.0f);
    EXPECT_FLOAT_EQ (v.gainRight, 0.5f);

    rig.player.setLiveValue (1, 2, 12.0f); // transpose slot 1 an octave up
    rig.player.noteOn (1, 1.0f);
    rig.render (8);
    EXPECT_NEAR (rig.player.voice (4).rate, 2.0, 1e-9);

    // Saving reads the automated values; a republish of unchanged model values keeps them.
    EXPECT_FLOAT_EQ (rig.player.withLiveValues (0, {}).volume, 0.5f);
    EXPECT_FLOAT_EQ (rig.player.withLiveValues (2, {}).volume, 1.0f);
    rig.player.publishTable (tableOf (rig.source, 20000, 48000.0));
    EXPECT_FLOAT_EQ (rig.player.live[0].volume.load(), 0.5f);
    SliceParams changed;
    changed.volume = 0.9f;
    rig.player.publishTable (tableOf (rig.source, 20000, 48000.0, changed)); // the model moved: it wins
    EXPECT_FLOAT_EQ (rig.player.live[0].volume.load(), 0.9f);
    EXPECT_FALSE (rig.player.live[0].automated.load());
}
