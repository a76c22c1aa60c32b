#pragma once

#include <cstdint>
#include <string>

namespace qora
{
/** Drum class of a slice, 0..11; 0 means unclassified ("Slice"). */
using SliceTag = uint8_t;

/**
    One slice's playback parameters, as the inspector edits them and playback/export apply them.
    Keys, ranges and defaults: the slice's field list (SliceFields.h); a SliceParams starts at
    those defaults.
*/
struct SliceParams
{
    SliceParams();

    float volume {}, pan {};
    float tune {};      // semitones
    float startTrim {}; // fraction of the slice skipped at its start
    float endTrim {};   // fraction of the slice at which playback ends
    bool reverse {};
    float fadeIn {};  // fraction of the playable length
    float fadeOut {}; // fraction of the playable length
    bool gate {};
    float decay {}; // seconds; 0 = play the full slice
};

/** One slice of the loaded sample: [start, end) in frames of the sample's own rate. */
struct Slice
{
    int32_t start = 0;
    int32_t end = 0;
    float rms = 0.0f;
    std::string name; // "S1", "S2", ... (number of the slice's marker)
    SliceParams params;
    SliceTag tag = 0;

    /** Playable range after the trims: each product truncated toward zero separately. */
    int32_t playStart() const noexcept
    {
        return start + (int32_t) ((float) (end - start) * params.startTrim);
    }
    int32_t playEnd() const noexcept
    {
        return start + (int32_t) ((float) (end - start) * params.endTrim);
    }
    bool isPlayable() const noexcept { return playStart() < playEnd(); }
};

/** Result of key detection: tonic pitch class 0 = C .. 11 = B, -1 = none. */
struct KeyEstimate
{
    int32_t keyIndex = -1;
    bool minor = false;
    float confidence = 0.0f;
};
} // namespace qora
