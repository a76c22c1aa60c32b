#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qora
{
/**
    Reads MPEG audio (MP3, and layers 1 and 2) through the system's libmpg123, a decoder that is
    fuzzed continuously upstream. JUCE's own MP3 decoder is never registered: a crafted frame can
    make it index past its band tables (found by our audio-reader fuzzer).

    Decodes to 32-bit float at the file's own rate and channel count (mono or stereo); the length
    is found by scanning the frame headers when the stream is opened, so it is exact also without
    a Xing/LAME header. Only a stream that starts as MPEG audio does (see audioSignature) is
    opened: libmpg123 would otherwise search any bytes for a frame sync and play what follows.
    Reading only; any thread except the audio thread.
*/
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    static constexpr const char* formatName = "MP3 file";

    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

/** Registers every format pads and the slicer read: WAV, AIFF, FLAC, Ogg Vorbis and MPEG audio.
    safeRead::openAudio hands a file to the one its first bytes name, never to each in turn. */
void registerAudioFormats (juce::AudioFormatManager& formats);
} // namespace qora
