#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace qora
{
enum class MidiEventType : uint8_t
{
    noteOff = 0,
    noteOn = 1,
    polyPressure = 2,
    controlChange = 3,
    programChange = 4,
    channelPressure = 5,
    pitchBend = 6,
    clock = 7,
    start = 8,
    stop = 9,
    continueMsg = 10,
    activeSensing = 11,
    reset = 12,
    otherSystem = 13,
    empty = 18
};

/** One MIDI message in 16 bytes: the unit of every MidiEventBlock. */
struct MidiEvent
{
    MidiEventType type = MidiEventType::empty;
    uint8_t channel = 0; // 1..16 for channel messages, 0 otherwise
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t offset = 0; // sample offset within the block
    int64_t time = 0;   // absolute sample time

    /** Converts raw bytes; running status is not supported (a first byte below 0x80 is empty). */
    static MidiEvent fromBytes (const uint8_t* data, int size, int32_t offset, int64_t time) noexcept;
};

static_assert (sizeof (MidiEvent) == 16, "MidiEvent must stay 16 bytes");

/** A block's MIDI, sorted by sample offset (equal offsets keep their arrival order), at most 256. */
struct MidiEventBlock
{
    static constexpr int capacity = 256;

    std::array<MidiEvent, capacity> events {};
    int32_t count = 0;

    /** Empties the block and resets every entry to the empty kind. */
    void reset() noexcept;

    /** Inserts in offset order behind entries with an equal offset; false when already full. */
    bool add (const MidiEvent& event) noexcept;

    /**
        Fills the block from a JUCE MIDI buffer in buffer order (audio thread, no allocation).
        `blockEndTime` is the clock's sample position after the block, so a message's absolute
        time is blockEndTime + offset - numSamples. Messages beyond the 256th are left out.
    */
    void fill (const juce::MidiBuffer& midi, int numSamples, int64_t blockEndTime) noexcept;
};
} // namespace qora
