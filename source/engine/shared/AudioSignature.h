#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qora
{
/**
    The kind of audio a file holds, told by its first bytes alone. A decoder is only ever handed
    a file of its own kind: a WAV whose header the WAV reader refuses must not reach a decoder
    that searches any bytes for something it can play (MPEG audio syncs on PCM data and "decodes"
    loud noise from it).

    - WAV: "RIFF" or "RF64", then "WAVE" at byte 8;
    - AIFF: "FORM", then "AIFF" or "AIFC" at byte 8;
    - FLAC: "fLaC", at byte 0 or right after an ID3v2 tag;
    - Ogg Vorbis: "OggS";
    - MPEG audio: an ID3v2 tag, or a valid frame header (sync, layer, bit rate, sample rate) at byte 0.

    Any thread except the audio thread.
*/
namespace audioSignature
{
    enum class Kind
    {
        unknown,
        wav,
        aiff,
        flac,
        oggVorbis,
        mpeg
    };

    /** The kind the stream's first bytes declare. Leaves the stream where it was. */
    Kind of (juce::InputStream& in);

    /** The kind the first `size` bytes of `data` declare. */
    Kind of (const void* data, size_t size);

    /** A short name for messages ("WAV", "MPEG audio", ...; "unknown"). */
    const char* name (Kind kind);

    /** The format of `formats` that reads `kind`, or nullptr (not registered, or unknown). */
    juce::AudioFormat* formatFor (juce::AudioFormatManager& formats, Kind kind);
} // namespace audioSignature
} // namespace qora
