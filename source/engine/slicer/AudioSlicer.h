#pragma once

#include "engine/shared/JobProgress.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qora
{
class SlicePlayer;

/**
    The slicer model: one loaded audio file, its sorted slice-start markers (at most 65) and the
    slices derived from them, each with its playback parameters and drum-class tag. Offers the
    editing operations (equal division, transient slicing, hand-placed markers, quantizing,
    clearing) and publishes the first 16 slices to the SlicePlayer.

    The loaded audio is an immutable shared buffer, replaced whole by loadFile and clearSample
    and never resized in place. The player's published table and every sounding voice hold their
    own references, so replacing the sample never frees audio the audio thread may still read;
    the player retires the old buffer into its release pool on the next publish.

    Threads: every operation runs on the message thread (or the state-restore thread); none of
    them runs on the audio thread. Nothing here throws to the caller.
*/
class AudioSlicer
{
public:
    using Buffer = juce::AudioBuffer<float>;

    static constexpr int maxMarkers = 65;
    static constexpr int64_t maxFileBytes = 104857600; // 100 MB
    /** The loop tempo before any detection or restore. */
    static constexpr double defaultOriginalBpm = 120.0;

    AudioSlicer();
    ~AudioSlicer();

    /** Fired after the slice list was rebuilt, cleared or quantized. */
    std::function<void()> onSlicesChanged;

    /**
        Decodes the file and runs the analysis pass over it (onset detection function, key; see
        LoopAnalysis). `progress` hears how far it got and can stop it: a cancelled load
        returns false and changes nothing.
    */
    bool loadFile (const juce::File& fileToLoad, const JobProgress& progress = {});
    /** Whether loadFile detects the key (default true); a tool that only wants the onsets skips it. */
    void setDetectKeyOnLoad (bool shouldDetect) noexcept { detectKeyOnLoad = shouldDetect; }
    /**
        Takes the loaded audio, markers, slices, key, loop tempo and BPM SYNC switch of `prepared`
        (a slicer that loaded and sliced a file off to the side, on any thread) in one step and
        fires onSlicesChanged; `prepared` is left with what this one held. Only the analysis
        happens elsewhere: this costs no more than a few swaps.
    */
    void takeOver (AudioSlicer& prepared);
    /**
        takeOver for an import prepared elsewhere: the loop tempo and BPM SYNC stay as they are
        here (the user may have changed them while the import ran).
    */
    void takeOverImport (AudioSlicer& prepared);
    /**
        A slicer sharing this one's loaded audio and analysis (nothing is copied but references
        and the slice list), for work on another thread; its results come back through
        takeSlicing or setOriginalBpm.
    */
    std::unique_ptr<AudioSlicer> workingCopy() const;
    /** True when `other` holds the very audio buffer this one holds. */
    bool sharesAudioWith (const AudioSlicer& other) const noexcept { return sampleBuffer == other.sampleBuffer; }
    /** Takes the markers and slices of `worked` (a working copy of the same audio) in one step
        and fires onSlicesChanged. */
    void takeSlicing (AudioSlicer& worked);
    void clearSample();
    void clearSlices();

    /** Equal division into n parts (clamped to 1..64), trimming leading silence off the first. */
    void autoSlice (int n);
    /** The minimum gap between slices that TRANSIENT slicing uses. */
    static constexpr float transientMinGapMs = 80.0f;
    /** Slices at the detected onsets (TRANSIENT: sensitivity 1.0, minimum gap 80 ms). */
    void detectTransients (float sensitivity, float minGapMs);
    /**
        Estimates the loop's tempo and logs it; a reliable estimate becomes `originalBpm`.
        Returns `originalBpm` (120 without changing anything when no sample is loaded).
    */
    double detectTempo();

    /** Returns the marker's index, or -1 when nothing is loaded or 65 markers exist. */
    int addMarker (int32_t position);
    void moveMarker (int index, int32_t position);
    /**
        A step of a marker drag: moves marker `index` to `position`, kept between its neighbours
        (so the order and every index stay), and derives again only the two slices it bounds.
        The drag's end calls rebuildSlices once. Fires onSlicesChanged.
    */
    void dragMarker (int index, int32_t position);
    void removeMarker (int index);
    /** Snaps markers to a 1/division note grid at `originalBpm` (division 4, 8, 16 or 32). */
    void quantizeMarkers (int division);

    void setSliceParams (int index, const SliceParams& params);
    void setSliceTag (int index, SliceTag tag);
    /** Derives the slices from the markers (parameters back to defaults, RMS and tags anew). */
    void rebuildSlices();

    /** Renders slice `index` with its parameters into `out` (untouched when out of range or empty). */
    void renderSlice (int index, juce::AudioBuffer<float>& out) const;
    /** Writes every slice's playable range as slice_01.wav ... into `folder`; returns the count. */
    int exportSlices (const juce::File& folder) const;

    /** Copies the first 16 slices into the player's slot table; every sounding slice stops. */
    void publishToEngine (SlicePlayer& player) const;

    const Buffer& getSampleBuffer() const noexcept { return *sampleBuffer; }
    /**
        The loaded audio as a shared reference. Message thread only, like every member here;
        other threads (the stretch worker) take a consistent view of the published slices and
        their sample from SlicePlayer::tableSnapshot().
    */
    std::shared_ptr<const Buffer> getSharedSampleBuffer() const noexcept { return sampleBuffer; }
    double getSampleRate() const noexcept { return sampleRate; }
    const juce::File& getFile() const noexcept { return file; }
    const std::vector<int32_t>& getMarkers() const noexcept { return markers; }
    const std::vector<Slice>& getSlices() const noexcept { return slices; }
    /** Any thread (the processor's BPM SYNC watcher reads it). */
    double getOriginalBpm() const noexcept { return originalBpm.load(); }
    void setOriginalBpm (double bpm) noexcept { originalBpm = bpm; }
    bool getBpmSync() const noexcept { return bpmSync; }
    void setBpmSync (bool shouldSync) noexcept { bpmSync = shouldSync; }
    KeyEstimate getKey() const noexcept { return key; }
    /** The onset detection function of the loaded audio (computed by loadFile), which transient
        slicing, tempo detection and the groove pick their onsets from. */
    const OnsetFunction& getOnsetFunction();
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

private:
    int32_t numFrames() const noexcept { return (int32_t) sampleBuffer->getNumSamples(); }
    float rmsOf (int32_t start, int32_t end) const noexcept;

    /**
        Drum class of the frames [start, end) from their features. A slice is named by the hit
        that starts it: what is analysed ends at the first of `attacks` at least the TRANSIENT
        gap after `start` (a kick under the hat that opens a beat does not make it a Kick).
    */
    SliceTag classifySlice (int32_t start, int32_t end, const std::vector<int32_t>& attacks) const;
    /** The attacks classifySlice stops at: TRANSIENT's onsets (sensitivity 1.0) of the loaded
        audio, picked once per onset detection function. */
    const std::vector<int32_t>& classAttacks();

    void fireSlicesChanged();

    juce::AudioFormatManager formatManager;
    std::shared_ptr<const Buffer> sampleBuffer;
    /** The loaded audio's onset detection function; null until needed when the audio came
        without one (clearSample). */
    std::shared_ptr<const OnsetFunction> onsetFunction;
    /** classAttacks() and the function they were picked from. */
    std::vector<int32_t> attacks;
    std::shared_ptr<const OnsetFunction> attacksFrom;
    /** The mono mix of the load's analysis pass, kept for the first slicing after the load
        (what an import does next) and then let go: later edits classify from the sample. */
    std::vector<float> monoMix;
    double sampleRate = 44100.0;
    juce::File file;
    std::vector<int32_t> markers;
    std::atomic<double> originalBpm { defaultOriginalBpm };
    bool bpmSync = false;
    KeyEstimate key;
    bool detectKeyOnLoad = true;
    std::vector<Slice> slices;
    /** The classifier's tag of each slice (a user may have changed the slice's own tag). A slice
        whose range survives a rebuild keeps its level and class instead of being analysed again. */
    std::vector<SliceTag> analysedTags;

    JUCE_DECLARE_NON_COPYABLE (AudioSlicer)
};
} // namespace qora
