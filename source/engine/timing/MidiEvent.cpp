/*
 * Turns raw MIDI bytes into fixed-size events and keeps a block of them sorted by sample offset.
 * fill empties the block, decodes each JUCE buffer message with fromBytes and inserts it through
 * add, which hands the ordered insert to insertByOffset; each event's absolute time is derived
 * from the block's end time.
 */
#include "MidiEvent.h"

#include "engine/shared/OffsetOrder.h"

namespace qora
{
MidiEvent MidiEvent::fromBytes (const uint8_t* data, int size, int32_t offset, int64_t time) noexcept
{
    MidiEvent e;
    e.offset = offset;
    e.time = time;

    // No bytes, or a first byte without the status bit, gives an empty event that keeps only its
    // offset and time.
    if (data == nullptr || size <= 0 || data[0] < 0x80)
        return e; // empty or invalid

    const uint8_t status = data[0];
    // Indexes beyond the message's size read as zero, so a truncated message still decodes.
    const auto dataByte = [&] (int i) -> uint8_t { return size > i ? data[i] : 0; };

    if (status < 0xF0)
    {
        switch (status & 0xF0)
        {
            case 0x80: e.type = MidiEventType::noteOff; break;
            case 0x90: e.type = MidiEventType::noteOn; break;
            case 0xA0: e.type = MidiEventType::polyPressure; break;
            case 0xB0: e.type = MidiEventType::controlChange; break;
            case 0xC0: e.type = MidiEventType::programChange; break;
            case 0xD0: e.type = MidiEventType::channelPressure; break;
            // The six cases above leave only the 0xE0 nibble for this default.
            default: e.type = MidiEventType::pitchBend; break;
        }
        // The low nibble 0..15 becomes channel 1..16; for example, 0x93 gives channel 4.
        e.channel = (uint8_t) ((status & 0x0F) + 1);
        e.data1 = dataByte (1);
        // Program change and channel pressure carry one data byte, so their data2 stays 0.
        const bool twoDataBytes = e.type != MidiEventType::programChange
                                  && e.type != MidiEventType::channelPressure;
        e.data2 = twoDataBytes ? dataByte (2) : 0;
        return e;
    }

    switch (status)
    {
        case 0xF8: e.type = MidiEventType::clock; break;
        case 0xFA: e.type = MidiEventType::start; break;
        case 0xFC: e.type = MidiEventType::stop; break;
        case 0xFB: e.type = MidiEventType::continueMsg; break;
        case 0xFE: e.type = MidiEventType::activeSensing; break;
        case 0xFF: e.type = MidiEventType::reset; break;
        default:
            e.type = MidiEventType::otherSystem;
            e.data1 = dataByte (1);
            e.data2 = dataByte (2);
            break;
    }
    return e;
}

void MidiEventBlock::reset() noexcept
{
    // Every entry is reset, not only the count, so unused slots read as empty.
    events.fill (MidiEvent {});
    count = 0;
}

bool MidiEventBlock::add (const MidiEvent& event) noexcept
{
    return insertByOffset (events, count, event);
}
} // namespace qora

namespace qora
{
void MidiEventBlock::fill (const juce::MidiBuffer& midi, int numSamples, int64_t blockEndTime) noexcept
{
    reset();
    for (const auto metadata : midi)
    {
        // Once 256 events are held, the remaining messages are dropped.
        if (count >= capacity)
            break;
        // With blockEndTime 1024 and numSamples 512, a message at offset 100 gets time 1024 + 100
        // - 512 = 612, the block's first sample plus its offset.
        add (MidiEvent::fromBytes (metadata.data, metadata.numBytes, metadata.samplePosition,
                                   blockEndTime + metadata.samplePosition - numSamples));
    }
}
} // namespace qora
