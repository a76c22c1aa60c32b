/*
 * Turns a loaded sample and its slices into WAV files. renderSlice applies a slice's reverse,
 * tuning, fades, decay and level offline, and writeWav writes a range of a buffer through a
 * temporary file. exportSlices writes each slice's raw trimmed range under a numbered name, while
 * renderSliceToFile writes one fully rendered slice under a tag-based free name. playRange turns a
 * slice's trims into frames inside the sample for both paths.
 */
#include "SliceRenderer.h"

#include "engine/shared/FreeFileName.h"
#include "engine/shared/SafeFileWrite.h"
#include "SliceTags.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qora
{
namespace
{
/** Frames [first, first + count) of the sample that a slice's trims select, cut to the sample. */
struct PlayRange
{
    int first = 0;
    int count = 0;
};

PlayRange playRange (const juce::AudioBuffer<float>& sample, const Slice& slice)
{
    // Only the end is clamped: a start before frame 0 or past the sample, or an end at or before
    // the start, gives the empty range. Trims 900..1200 on a 1000-frame sample give first 900,
    // count 100.
    PlayRange range { slice.playStart(), slice.playEnd() - slice.playStart() };
    if (range.count <= 0 || range.first < 0 || range.first >= sample.getNumSamples())
        return {};
    range.count = std::min (range.count, sample.getNumSamples() - range.first);
    return range;
}
} // namespace

void renderSlice (const juce::AudioBuffer<float>& sample, double sampleRate, const Slice& slice,
                  juce::AudioBuffer<float>& out)
{
    const int channels = sample.getNumChannels();
    const auto range = playRange (sample, slice);
    const int d = range.count;
    if (channels <= 0 || d <= 0)
        return;
    const auto& p = slice.params;

    // Work buffer: the playable range, reversed when asked.
    juce::AudioBuffer<float> work (channels, d);
    for (int c = 0; c < channels; ++c)
    {
        work.copyFrom (c, 0, sample, c, range.first, d);
        if (p.reverse)
            std::reverse (work.getWritePointer (c), work.getWritePointer (c) + d);
    }

    // Transposition by resampling.
    const double rate = std::pow (2.0, (double) p.tune / 12.0);
    // The output length is the input length divided by the rate, so the range is read once. With d
    // = 1000, tune +12 gives rate 2 and 500 frames, and tune -12 gives rate 0.5 and 2000 frames.
    // At least one frame is kept.
    const int outLen = std::max (1, (int) std::llround (std::pow (2.0, -(double) p.tune / 12.0) * d));
    const int outChannels = std::max (1, channels);
    out.setSize (outChannels, outLen, false, false, false);
    out.clear();
    for (int c = 0; c < outChannels; ++c)
    {
        const float* src = work.getReadPointer (std::min (c, channels - 1));
        float* dst = out.getWritePointer (c);
        for (int j = 0; j < outLen; ++j)
        {
            const double pos = j * rate;
            // Read indices are clamped to the last frame, so positions near the end never index
            // past the work buffer.
            const int i = std::min ((int) pos, d - 1);
            const int i1 = std::min (i + 1, d - 1);
            dst[j] = src[i] + (src[i1] - src[i]) * (float) (pos - i);
        }
    }

    // Fades: linear ramps, each at most half the render.
    const int fi = std::clamp ((int) ((float) outLen * p.fadeIn), 0, outLen / 2);
    const int fo = std::clamp ((int) ((float) outLen * p.fadeOut), 0, outLen / 2);
    for (int c = 0; c < outChannels; ++c)
    {
        float* dst = out.getWritePointer (c);
        for (int j = 0; j < fi; ++j)
            dst[j] *= (float) j / (float) fi;
        for (int k = 0; k < fo; ++k)
            dst[outLen - 1 - k] *= (float) k / (float) fo;
    }

    // Forced decay: −60 dB one decay length after the decay point.
    if (p.decay > 0.0f)
    {
        // decay is in seconds at the sample's own rate, counted from the start of the render.
        // Frames before decayFrames keep their level. With decay 0.5 at 44100 Hz the gain starts
        // at frame 22050 and reaches 0.001 at frame 44099.
        const int decayFrames = std::max (1, (int) ((double) p.decay * sampleRate));
        if (decayFrames < outLen)
            for (int k = 0; decayFrames + k < outLen; ++k)
            {
                const float g = (float) std::pow (0.001, (double) (k + 1) / (double) decayFrames);
                for (int c = 0; c < outChannels; ++c)
                    out.getWritePointer (c)[decayFrames + k] *= g;
            }
    }

    // Level: constant-power pan for a stereo sample (unity on both sides at the centre).
    if (channels == 2)
    {
        // theta runs from 0 (hard left) to pi/2 (hard right). The sqrt(2) factor makes both gains
        // 1 at pan 0, so hard left gives sqrt(2) times volume on the left and 0 on the right.
        const double theta = (std::clamp ((double) p.pan, -1.0, 1.0) + 1.0) * juce::MathConstants<double>::pi / 4.0;
        out.applyGain (0, 0, outLen, (float) (std::cos (theta) * std::sqrt (2.0) * p.volume));
        out.applyGain (1, 0, outLen, (float) (std::sin (theta) * std::sqrt (2.0) * p.volume));
    }
    else
    {
        // Mono samples and those with more than two channels get the same volume on every channel,
        // with no pan.
        out.applyGain (p.volume);
    }
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
               int bitsPerSample, int startFrame, int numFrames)
{
    // A negative count means everything from startFrame to the end of the buffer.
    if (numFrames < 0)
        numFrames = buffer.getNumSamples() - startFrame;
    if (buffer.getNumChannels() <= 0 || startFrame < 0 || numFrames < 0
        || startFrame + numFrames > buffer.getNumSamples() || sampleRate <= 0.0)
        return false;

    // Written beside the target and renamed over it only when complete: a failed write never
    // leaves a truncated file or destroys the one that was there.
    return replaceFileSafely (file, [&] (const juce::File& temporary) {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
        if (! stream->openedOk())
            return false;
        auto* raw = stream.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        bool written = writer->writeFromAudioSampleBuffer (buffer, startFrame, numFrames);
        written = written && writer->flush() && raw->getStatus().wasOk();
        writer.reset(); // finishes the header and closes the file
        // The file must hold at least the sample data plus a 44-byte header: 1000 stereo frames at
        // 16 bits need 4000 + 44 = 4044 bytes.
        const auto dataBytes = (juce::int64) numFrames * buffer.getNumChannels() * (bitsPerSample / 8);
        return written && temporary.getSize() >= dataBytes + 44;
    });
}

juce::String exportedSliceFileName (int index)
{
    // Index 0 gives slice_01.wav and index 99 gives slice_100.wav; the padding only guarantees two
    // digits.
    return "slice_" + juce::String (index + 1).paddedLeft ('0', 2) + ".wav";
}

int exportSlices (const juce::AudioBuffer<float>& sample, double sampleRate,
                  const std::vector<Slice>& slices, const juce::File& folder,
                  std::vector<juce::File>* writtenFiles)
{
    if (sample.getNumSamples() <= 0 || sample.getNumChannels() <= 0 || slices.empty())
        return 0;
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        spdlog::error ("SliceRenderer: cannot create folder '{}'", folder.getFullPathName().toStdString());
        return 0;
    }

    int written = 0;
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const auto range = playRange (sample, slices[i]);
        if (range.count <= 0)
            continue;
        // The name comes from the slice's position i, not from the count written, so a skipped
        // slice leaves its number unused.
        const auto file = folder.getChildFile (exportedSliceFileName ((int) i));
        // The raw sample range is written, so none of the slice's params apply here.
        if (writeWav16 (file, sample, sampleRate, range.first, range.count))
        {
            ++written;
            if (writtenFiles != nullptr)
                writtenFiles->push_back (file);
        }
        else
            spdlog::warn ("SliceRenderer: cannot write '{}'", file.getFullPathName().toStdString());
    }
    return written;
}

juce::File renderedSlicesFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("QORA_MORVA_slices");
}

juce::File renderSliceToFile (const juce::AudioBuffer<float>& sample, double sampleRate,
                              const Slice& slice, int sliceIndex, const juce::File& loadedFile,
                              const juce::File& folder)
{
    juce::AudioBuffer<float> rendered (0, 0);
    renderSlice (sample, sampleRate, slice, rendered);
    if (rendered.getNumSamples() <= 0)
        return {};

    const auto base = safePath::fileStem (loadedFile.getFileNameWithoutExtension(), "slice");
    const auto name = base + "_" + juce::String (tagName (slice.tag)) + "_" + juce::String (sliceIndex + 1);

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};
    // A default File from freeChildFile means no usable name, and the render is dropped.
    const auto file = freeChildFile (folder, name, ".wav", " ");
    if (file == juce::File() || ! writeWav16 (file, rendered, sampleRate))
        return {};
    return file;
}
} // namespace qora
