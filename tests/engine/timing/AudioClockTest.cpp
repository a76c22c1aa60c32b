/*
 * Tests AudioClock through a fake play head. Each test prepares a clock, feeds host position info
 * through updateFromHost, moves time with advance and reads the published snapshot from
 * getPosition. The fake lets a test set any PositionInfo field, or report no position at all, so a
 * host that gives nothing can be mimicked. The cases cover tempo clamping, bar and beat in an odd
 * signature, loop wrapping, fallbacks when the host is silent, bad signatures, and a reader thread
 * that must never see fields from two different publishes.
 */
#include "engine/timing/AudioClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using qora::AudioClock;

namespace
{
/** A play head that reports whatever the test puts into `info` (or nothing). */
struct FakePlayHead : juce::AudioPlayHead
{
    // Tests clear present to make the host return an empty optional, as a host without a position
    // for this block would.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }
    PositionInfo info;
    bool present = true;
};

/** A clock prepared at a rate and tempo, as the processor's prepare leaves it. */
struct PreparedClock : AudioClock
{
    // Prepares with a 512-sample block, then sets the tempo. At the defaults of 48 kHz and 120
    // BPM, one quarter note is 24000 samples, which the expected values below rely on.
    explicit PreparedClock (double sr = 48000.0, double tempo = 120.0)
    {
        prepare (sr, 512);
        setBpm (tempo);
    }
};
} // namespace

TEST (AudioClock, AdvancesExactlyByTheBlockWhilePlaying)
{
    PreparedClock clock;
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (0.0);
    head.info.setTimeInSamples (0);
    ASSERT_TRUE (clock.updateFromHost (&head));
    clock.advance (480);

    const auto p = clock.getPosition();
    // 480 samples at 24000 samples per quarter note is 480 / 24000 = 0.02 quarter notes past the
    // host's 0.0.
    EXPECT_DOUBLE_EQ (p.ppqPosition, 0.02);
    EXPECT_EQ (p.samplePosition, 480);
    EXPECT_TRUE (p.playing);
}

TEST (AudioClock, HostTempoIsClampedAndTinyChangesIgnored)
{
    struct Case { double host; double expected; };
    // 10 is raised to the floor of 20, 1200 is cut to 999, 120.0005 differs from the prepared 120
    // by too little to be taken, and 133.5 is taken as it is.
    for (const auto c : { Case { 10.0, 20.0 }, Case { 1200.0, 999.0 }, Case { 120.0005, 120.0 },
                          Case { 133.5, 133.5 } })
    {
        PreparedClock clock;
        FakePlayHead head;
        head.info.setBpm (c.host);
        clock.updateFromHost (&head);
        EXPECT_DOUBLE_EQ (clock.getBpm(), c.expected) << "host tempo " << c.host;
    }
}

TEST (AudioClock, HostWithoutTempoKeepsTheProjectTempo)
{
    PreparedClock clock (44100.0, 97.0);
    FakePlayHead head;
    head.info.setPpqPosition (3.0);
    // The host gives a position but no bpm, so the tempo set at preparation (97) must stay.
    clock.updateFromHost (&head);
    EXPECT_DOUBLE_EQ (clock.getBpm(), 97.0);
}

TEST (AudioClock, SevenEightBarAndBeat)
{
    PreparedClock clock;
    FakePlayHead head;
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    // A 7/8 bar is seven eighths, or 3.5 quarter notes, so bars start at 0, 3.5 and 7.0, and 7.25
    // lies in bar 3.
    head.info.setPpqPosition (7.25);
    clock.updateFromHost (&head);
    clock.advance (256); // not playing: publishes without moving

    const auto p = clock.getPosition();
    EXPECT_EQ (p.bar, 3);
    EXPECT_DOUBLE_EQ (p.barStartPpq, 7.0);
    EXPECT_EQ (p.beat, 1);
    EXPECT_DOUBLE_EQ (p.beatFraction, 0.25);
    EXPECT_DOUBLE_EQ (p.ppqPosition, 7.25);
}

TEST (AudioClock, LoopWrapsPositionAndSamples)
{
    PreparedClock clock;
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setIsLooping (true);
    head.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, 4.0 });
    head.info.setPpqPosition (3.5);
    clock.updateFromHost (&head);
    // 24000 samples is one quarter note, so 3.5 + 1.0 = 4.5, which passes the loop end of 4.0 and
    // wraps to 0.5. The sample position follows: 0.5 × 24000 = 12000.
    clock.advance (24000);

    const auto p = clock.getPosition();
    EXPECT_DOUBLE_EQ (p.ppqPosition, 0.5);
    EXPECT_EQ (p.samplePosition, 12000);
    EXPECT_TRUE (p.looping);
    EXPECT_DOUBLE_EQ (p.loopEnd, 4.0);
}

TEST (AudioClock, MissingPlayHeadOrPositionChangesNothing)
{
    PreparedClock clock;
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (1.0);
    clock.updateFromHost (&head);

    // From here the host gives nothing. The clock keeps the playing state and position it last
    // had, so 48000 samples (two quarter notes) take 1.0 to 3.0.
    head.present = false;
    EXPECT_FALSE (clock.updateFromHost (&head));
    EXPECT_FALSE (clock.updateFromHost (nullptr));
    EXPECT_TRUE (clock.isPlaying()); // keeps moving at its own tempo
    clock.advance (48000);
    EXPECT_DOUBLE_EQ (clock.getPosition().ppqPosition, 3.0);
}

TEST (AudioClock, SnapshotDefaultsBeforeFirstPublish)
{
    // This clock has never been prepared or advanced, so this reads the snapshot's initial values.
    AudioClock clock;
    const auto p = clock.getPosition();
    EXPECT_DOUBLE_EQ (p.bpm, 120.0);
    EXPECT_DOUBLE_EQ (p.loopEnd, 0.0);
    EXPECT_EQ (p.bar, 1);
}

TEST (AudioClock, DegenerateTimeSignatureDoesNotCrash)
{
    PreparedClock clock;
    // A zero numerator, a zero denominator and a negative signature. Each must leave the position
    // and beat fraction finite.
    for (auto [num, den] : { std::pair { 0, 4 }, std::pair { 4, 0 }, std::pair { -3, -8 } })
    {
        clock.setTimeSignature (num, den);
        FakePlayHead head;
        head.info.setIsPlaying (true);
        head.info.setPpqPosition (5.5);
        clock.updateFromHost (&head);
        clock.advance (512);
        const auto p = clock.getPosition();
        EXPECT_TRUE (std::isfinite (p.ppqPosition));
        EXPECT_TRUE (std::isfinite (p.beatFraction));

        // Nothing of the bad signature sticks: back in 4/4, quarter note 5.5 is bar 2, beat 2.
        clock.setTimeSignature (4, 4);
        clock.updateFromHost (&head);
        clock.advance (512);
        const auto q = clock.getPosition();
        EXPECT_EQ (q.bar, 2) << num << "/" << den;
        EXPECT_EQ (q.beat, 2) << num << "/" << den;
        EXPECT_DOUBLE_EQ (q.barStartPpq, 4.0);
    }
}

TEST (AudioClock, PpqToSamples)
{
    // At 120 BPM and 48 kHz, one quarter note is 24000 samples. Negative positions map to negative
    // sample counts.
    PreparedClock clock (48000.0, 120.0);
    EXPECT_EQ (clock.ppqToSamples (1.0), 24000);
    EXPECT_EQ (clock.ppqToSamples (-0.5), -12000);
}

TEST (AudioClock, ReadersNeverSeeAMixedSnapshot)
{
    PreparedClock clock;
    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };
    std::atomic<int> reads { 0 };

    // Each published block has ppq = k / 2 and samplePosition = k * 12000 (consistent at 120 BPM).
    std::thread reader ([&] {
        while (! done.load())
        {
            const auto p = clock.getPosition();
            // The play head never sets playing, so advance publishes the host's values without
            // moving them. Any snapshot taken whole therefore has ppq × 24000 equal to
            // samplePosition. A mismatch means the fields came from different publishes.
            if ((int64_t) (p.ppqPosition * 24000.0) != p.samplePosition)
                ++badReads;
            ++reads;
        }
    });

    // Publishing goes on until the reader has really read alongside it (on a loaded machine
    // it may only get its first turn after many blocks).
    FakePlayHead head;
    // The loop runs at least 200000 blocks, and longer until the reader has made 1000 reads.
    for (int k = 0; k < 200000 || reads.load() < 1000; ++k)
    {
        head.info.setPpqPosition (k * 0.5);
        head.info.setTimeInSamples ((int64_t) k * 12000);
        clock.updateFromHost (&head);
        clock.advance (64);
    }
    done = true;
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GT (reads.load(), 0);
}
