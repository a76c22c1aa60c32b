// Audio files from outside, through the readers pads and the slicer use: WAV, AIFF, FLAC, MP3
// and Ogg Vorbis, detected from the data. The decoded-size limit is lowered to 2^20 samples so
// that an input can claim "too much" cheaply; decoding stays within whatever the header says.

#include "FuzzSupport.h"
#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qora::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        qora::registerAudioFormats (formats);
    constexpr int64_t limit = 1 << 20;
    std::string why;
    auto reader = qora::safeRead::openAudio (formats, std::make_unique<juce::MemoryInputStream> (data, size, false), why, limit);
    if (reader == nullptr)
        return 0;
    if (! qora::safeRead::declaredSizeWithin (*reader, limit))
        __builtin_trap(); // openAudio let an oversized file through
    if (auto decoded = qora::safeRead::decodeAll (*reader, nullptr, limit))
        if ((int64_t) decoded->getNumSamples() != reader->lengthInSamples)
            __builtin_trap(); // decoded more or less than declared
    return 0;
}
