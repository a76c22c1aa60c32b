/*
 * Tests the conversion of raw MIDI bytes into MidiEvent and the fixed-size MidiEventBlock.
 * fromBytes sorts a message into a type by its status byte and splits out channel and data bytes,
 * passing offset and time through. The block is filled from a juce::MidiBuffer and extended with
 * add, which keeps events ordered by offset. Events with equal offsets stay in arrival order. The
 * block holds at most 256 events. A MidiEngine is also run over a full block before and after
 * prepare.
 */
#include "engine/timing/AudioClock.h"
#include "engine/timing/MidiEngine.h"
#include "engine/timing/MidiEvent.h"

#include <gtest/gtest.h>

using namespace qora;

TEST (MidiEvent, ConvertsRawBytes)
{
    // The channel is the status byte's low nibble plus one (0x95 gives 6), and 0 for system
    // messages. Data bytes that are not given read as 0.
    struct Case { std::vector<uint8_t> bytes; MidiEventType type; int channel, d1, d2; };
    const std::vector<Case> cases {
        { { 0x80, 60, 64 }, MidiEventType::noteOff, 1, 60, 64 },
        { { 0x95, 36, 0 }, MidiEventType::noteOn, 6, 36, 0 },
        { { 0xA1, 40, 7 }, MidiEventType::polyPressure, 2, 40, 7 },
        { { 0xBF, 123, 0 }, MidiEventType::controlChange, 16, 123, 0 },
        { { 0xC0, 5 }, MidiEventType::programChange, 1, 5, 0 },
        { { 0xD3, 99 }, MidiEventType::channelPressure, 4, 99, 0 },
        { { 0xE0, 0x7F, 0x40 }, MidiEventType::pitchBend, 1, 0x7F, 0x40 },
        { { 0xF8 }, MidiEventType::clock, 0, 0, 0 },
        { { 0xFA }, MidiEventType::start, 0, 0, 0 },
        { { 0xFC }, MidiEventType::stop, 0, 0, 0 },
        { { 0xFB }, MidiEventType::continueMsg, 0, 0, 0 },
        { { 0xFE }, MidiEventType::activeSensing, 0, 0, 0 },
        { { 0xFF }, MidiEventType::reset, 0, 0, 0 },
        { { 0xF2, 1, 2 }, MidiEventType::otherSystem, 0, 1, 2 },
        { { 0x40, 1 }, MidiEventType::empty, 0, 0, 0 }, // running status is not supported
        { {}, MidiEventType::empty, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // Offset 7 and time 1007 must come back unchanged for every case, including empty and
        // unsupported input.
        const auto e = MidiEvent::fromBytes (c.bytes.data(), (int) c.bytes.size(), 7, 1007);
        EXPECT_EQ (e.type, c.type);
        EXPECT_EQ (e.channel, c.channel);
        EXPECT_EQ (e.data1, c.d1);
        EXPECT_EQ (e.data2, c.d2);
        EXPECT_EQ (e.offset, 7);
        EXPECT_EQ (e.time, 1007);
    }
}

TEST (MidiEventBlock, SortsByOffsetAndKeepsArrivalOrderForEqualOffsets)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (uint8_t) 100), 20);
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (uint8_t) 100), 20);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (uint8_t) 100), 20);

    MidiEventBlock block;
    // Block size 64 and block end 1064. An event's time is 1064 + offset − 64, so offset 20 gives
    // 1020.
    block.fill (midi, 64, 1064);
    // A message at offset 10 that arrives after the offset-20 ones goes in front of them.
    const uint8_t late[] { 0x90, 70, 90 };
    // Offset 10 is earlier than the three offset-20 events already held, so it goes to the front
    // instead of the end.
    block.add (MidiEvent::fromBytes (late, 3, 10, 1010));

    ASSERT_EQ (block.count, 4);
    EXPECT_EQ (block.events[0].data1, 70);
    EXPECT_EQ (block.events[1].data1, 60);
    EXPECT_EQ (block.events[2].data1, 61);
    EXPECT_EQ (block.events[3].data1, 62);
    EXPECT_EQ (block.events[1].time, 1020); // blockEnd + offset - n
}

TEST (MidiEventBlock, KeepsTheFirst256MessagesInBufferOrder)
{
    juce::MidiBuffer midi;
    // Offsets run 299 down to 0. The MidiBuffer keeps its events ordered by position, so fill sees
    // offset 0 first.
    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, i % 128, (uint8_t) 1), 299 - i);

    // The buffer itself is ordered by offset, so its first 256 are those at offsets 0..255.
    MidiEventBlock block;
    block.fill (midi, 512, 512);
    ASSERT_EQ (block.count, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (block.events[(size_t) i].offset, i);
    // Once 256 events are held, add returns false.
    EXPECT_FALSE (block.add (MidiEvent {}));

    MidiEngine engine;
    engine.process (block, 512); // before prepare: nothing at all
    AudioClock clock;
    engine.prepare (48000.0, 512, &clock);
    engine.process (block, 512);
    EXPECT_EQ (block.count, 256);
    EXPECT_EQ (engine.getOutput().count, 0);
}
