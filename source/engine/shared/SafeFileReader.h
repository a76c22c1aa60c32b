#pragma once

#include "engine/shared/JobProgress.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace qora
{
/**
    Readers for files and answers that come from outside (samples, loops, kit.json, state files,
    the update answer) that can neither hang nor exhaust memory:

    - only regular files are opened (a FIFO, a device or a socket, also behind a symbolic link, is
      refused without blocking: the file is opened non-blocking and checked on the open handle);
    - text documents have a byte limit, checked before reading and again while reading;
    - JSON text can be checked for its nesting depth and number of values without recursion
      before any parser sees it;
    - audio files are refused before anything is allocated when their declared frames × channels
      exceed `maxDecodedSamples`, and decoding never goes past the declared length.

    Any thread except the audio thread.
*/
namespace safeRead
{
    /** Decoded-size limit of one audio file (pads and slicer alike): 2^27 samples summed over
        all channels, i.e. 512 MiB of 32-bit float. Every PCM file within the slicer's 100 MB file
        limit fits (8-bit mono is the worst case, 100 M samples); so does 25 minutes of stereo at
        44.1 kHz. */
    inline constexpr int64_t maxDecodedSamples = int64_t (1) << 27;

    /** Byte limits of the JSON documents we read. A real kit.json is a few kilobytes, a project
        state with many slices well under a megabyte, the update answer a few dozen bytes. */
    inline constexpr int64_t maxKitJsonBytes = 1 << 20;          // 1 MiB
    inline constexpr int64_t maxStateFileBytes = 16 << 20;       // 16 MiB
    inline constexpr int64_t maxUpdateAnswerBytes = 64 << 10;    // 64 KiB
    /** Deepest nesting of arrays and objects accepted in any JSON text we parse. */
    inline constexpr int maxJsonDepth = 64;
    /** Most values in a project state document. Parsed, a value takes some 50 to 100 bytes, so
        this keeps the parsed form of any accepted document within a few tens of megabytes,
        whatever its byte size; a real project holds well under 10 000. */
    inline constexpr int64_t maxStateJsonValues = int64_t (1) << 18;

    /** True when `file` names a regular file (following links). Never opens it. */
    bool isRegularFile (const juce::File& file);

    /**
        The one way outside JSON text becomes a document: at most `maxBytes` long, nested at most
        maxJsonDepth levels and holding at most `maxValues` values, all checked before parsing;
        nullopt with `error` set ("is nested deeper than 64 levels", the parser's message) else.
    */
    std::optional<nlohmann::json> parseJson (const char* text, size_t size, int64_t maxBytes, std::string& error,
                                             int64_t maxValues = maxStateJsonValues);
    /** The same for a file: a regular file (see readText), then parseJson. */
    std::optional<nlohmann::json> readJson (const juce::File& file, int64_t maxBytes, std::string& error,
                                            int64_t maxValues = maxStateJsonValues);

    /**
        Opens `file` for reading when it is a regular file (checked on the opened handle, so a
        file swapped for a FIFO in between is still refused). Null with `error` set otherwise.
    */
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, std::string& error);

    /** The whole text of a regular file of at most `maxBytes` bytes; nullopt with `error` set
        when the file is not regular, cannot be read or is larger. */
    std::optional<std::string> readText (const juce::File& file, int64_t maxBytes, std::string& error);

    /**
        Why `text` may not be handed to a JSON parser ("is nested deeper than 64 levels", "holds
        more than 262144 values"): an array or object nested deeper than `maxDepth`, or more than
        `maxValues` values (the document, and the elements of every array and object). Empty
        when within both. Linear, no recursion; says nothing else about
        validity.
    */
    std::string jsonShapeProblem (const char* text, size_t size, int maxDepth, int64_t maxValues);

    /** True when no array or object in `text` is nested deeper than `maxDepth` (brackets inside
        strings do not count). */
    inline bool jsonDepthWithin (const char* text, size_t size, int maxDepth)
    {
        return jsonShapeProblem (text, size, maxDepth, std::numeric_limits<int64_t>::max()).empty();
    }
    inline bool jsonDepthWithin (const std::string& text, int maxDepth = maxJsonDepth)
    {
        return jsonDepthWithin (text.data(), text.size(), maxDepth);
    }

    /**
        A reader for `file` when it is a regular audio file whose declared size is within
        `maxSamples` (frames × channels). Null with `error` set otherwise.
    */
    std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file,
                                                         std::string& error, int64_t maxSamples = maxDecodedSamples,
                                                         bool wholeFile = false);

    /**
        The same for audio held by a stream (fuzzing, memory). Takes the stream. `wholeFile`: a
        WAV or AIFF must also hold all the sample data its header announces (JUCE's readers pad
        the missing frames with silence and report success); what plays or is analysed asks so.
    */
    std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats,
                                                         std::unique_ptr<juce::InputStream> stream,
                                                         std::string& error, int64_t maxSamples = maxDecodedSamples,
                                                         bool wholeFile = false);

    /** True when a reader's declared frames × channels lie within 0 .. `maxSamples`. */
    bool declaredSizeWithin (const juce::AudioFormatReader& reader, int64_t maxSamples = maxDecodedSamples);

    /**
        Decodes the reader's declared length into a new buffer, in blocks, stopping early (null
        result) when `cancel` becomes true or a block fails. Null also when the declared size is
        outside the limit: nothing is allocated then. At most the declared frames are decoded.
        Null as well when the reader's channels, length or rate change while decoding.
        `progress` hears after each block how much is decoded, and stops it like `cancel`.
    */
    std::unique_ptr<juce::AudioBuffer<float>> decodeAll (juce::AudioFormatReader& reader,
                                                         const std::atomic<bool>* cancel = nullptr,
                                                         int64_t maxSamples = maxDecodedSamples,
                                                         const JobProgress& progress = {});
} // namespace safeRead
} // namespace qora
