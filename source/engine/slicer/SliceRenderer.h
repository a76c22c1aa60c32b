#pragma once

#include "SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace qora
{
/**
    Prints one slice offline with its parameters: the playable range (trims), reversed when
    asked, transposed by resampling (2^(tune/12), linear interpolation), faded in and out
    (linear ramps over fractions of the rendered length), forced to decay after `decay` seconds
    (−60 dB one decay length later), then levelled (constant-power pan for a stereo sample,
    plain volume otherwise). `gate` plays no part.

    `out` gets max(1, C) channels at the sample's rate; it is left untouched when the playable
    range is empty or lies outside the sample. Pure function, any non-audio thread.
*/
void renderSlice (const juce::AudioBuffer<float>& sample, double sampleRate, const Slice& slice,
                  juce::AudioBuffer<float>& out);

/**
    Writes the raw playable range of every slice (trims only) as 16-bit WAV files "slice_01.wav",
    "slice_02.wav", ... into `folder` (created when missing), replacing files of those names.
    Slices with an empty range are skipped, keeping their number. Returns the number of files
    written (and lists them in `writtenFiles` when given). Message thread (or any non-audio thread).
*/
int exportSlices (const juce::AudioBuffer<float>& sample, double sampleRate,
                  const std::vector<Slice>& slices, const juce::File& folder,
                  std::vector<juce::File>* writtenFiles = nullptr);

/** "slice_01.wav" ... : the export name of slice `index` (0-based), at least two digits. */
juce::String exportedSliceFileName (int index);

/** The temporary folder that receives slices rendered for drum pads ("QORA_MORVA_slices"). */
juce::File renderedSlicesFolder();

/**
    Renders slice `sliceIndex` and writes it as a 16-bit WAV named
    base + "_" + tag name + "_" + (sliceIndex + 1) + ".wav" into `folder`, where base is the
    loaded file's name without extension (or "slice"); when the name is taken, " (2)", " (3)", ...
    go before the extension, so earlier renders are never overwritten.
    Returns the written file, or a default File when the range is empty or the folder, file or
    writer cannot be created. Message thread (or any non-audio thread).
*/
juce::File renderSliceToFile (const juce::AudioBuffer<float>& sample, double sampleRate,
                              const Slice& slice, int sliceIndex, const juce::File& loadedFile,
                              const juce::File& folder = renderedSlicesFolder());

/**
    Writes frames [startFrame, startFrame + numFrames) of `buffer` (all of it by default) as a WAV
    without metadata, replacing an existing file: 16 or 24-bit PCM, or 32-bit float. False when
    anything fails.
*/
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
               int bitsPerSample, int startFrame = 0, int numFrames = -1);

/** writeWav at 16 bits: the format of exported and rendered slices. */
inline bool writeWav16 (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                        int startFrame = 0, int numFrames = -1)
{
    return writeWav (file, buffer, sampleRate, 16, startFrame, numFrames);
}
} // namespace qora
