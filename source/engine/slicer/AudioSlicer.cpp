/*
 * Holds one loaded sample and the markers that cut it into slices, each with a level and a class
 * tag, and turns them into a table the player reads. loadFile decodes and analyses a file, then
 * replaces the shared, read-only buffer whole. Marker edits end in rebuildSlices, or in a local
 * update of two slices for a drag, and both fire onSlicesChanged. workingCopy, takeOver,
 * takeSlicing and takeOverImport let a copy be prepared elsewhere and swapped in. publishToEngine
 * hands the current slices to a SlicePlayer.
 */
#include "engine/slicer/AudioSlicer.h"

#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/KeyDetector.h"
#include "engine/slicer/LoopAnalysis.h"
#include "engine/slicer/OnsetDetector.h"
#include "engine/slicer/SliceClassifier.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceRenderer.h"
#include "engine/slicer/TempoDetector.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qora
{
namespace
{
// Peak level a frame must exceed to count as audible in autoSlice's leading-silence search.
constexpr float silenceThreshold = 0.003162f; // -50 dBFS

// A zero-channel, zero-sample buffer stands for "no sample", so the methods dereference
// sampleBuffer without a null check.
std::shared_ptr<const juce::AudioBuffer<float>> emptyBuffer()
{
    return std::make_shared<const juce::AudioBuffer<float>>();
}

/** Reads the whole file (within the decoded-size limit), or returns null when the reader cannot deliver it. */
std::shared_ptr<const juce::AudioBuffer<float>> readWhole (juce::AudioFormatReader& reader, const JobProgress& progress)
{
    // A null result from decodeAll is passed on; loadFile reports it as an unsupported or
    // unreadable file.
    auto decoded = safeRead::decodeAll (reader, nullptr, safeRead::maxDecodedSamples, progress);
    if (decoded == nullptr)
        return nullptr;
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (std::move (*decoded));
    return buffer;
}
} // namespace

AudioSlicer::AudioSlicer() : sampleBuffer (emptyBuffer())
{
    qora::registerAudioFormats (formatManager);
}

AudioSlicer::~AudioSlicer() = default;

bool AudioSlicer::loadFile (const juce::File& fileToLoad, const JobProgress& progress)
{
    try
    {
        if (! fileToLoad.existsAsFile())
        {
            spdlog::error ("AudioSlicer: file not found: {}", fileToLoad.getFullPathName().toStdString());
            return false;
        }

        const auto bytes = fileToLoad.getSize();
        if (bytes > maxFileBytes)
        {
            spdlog::error ("AudioSlicer: file too large ({} MB > 100 MB)", bytes / 1048576);
            return false;
        }

        std::string why; // only regular files, and nothing allocated when the declared size is over the limit
        auto reader = safeRead::openAudio (formatManager, fileToLoad, why, safeRead::maxDecodedSamples, true);
        if (reader == nullptr)
            spdlog::error ("AudioSlicer: {}: {}", fileToLoad.getFileName().toStdString(), why);
        std::shared_ptr<const Buffer> loaded;
        if (reader != nullptr)
            loaded = readWhole (*reader, progress.part (0.0f, 0.4f));
        // A cancelled load returns here, before the null check, so it is not also logged as an
        // unreadable file.
        if (progress.cancelled())
            return false;
        if (loaded == nullptr)
        {
            spdlog::error ("AudioSlicer: unsupported format or cannot open: {}",
                           fileToLoad.getFileName().toStdString());
            return false;
        }

        // One pass: the onset detection function and the key, side by side.
        LoopAnalysis analysed;
        // Uses two threads, and runs the key pass only when detectKeyOnLoad is set. On false
        // nothing below runs, so the previous sample stays loaded.
        if (! analyseLoop (*loaded, reader->sampleRate, analysed, progress.part (0.4f, 1.0f), 2, detectKeyOnLoad))
            return false; // cancelled

        // A fresh buffer replaces the old one whole: whoever still plays the old one keeps it.
        sampleBuffer = std::move (loaded);
        sampleRate = reader->sampleRate;
        file = fileToLoad;
        // Kept beside the buffer so getOnsetFunction need not recompute it.
        onsetFunction = std::make_shared<const OnsetFunction> (std::move (analysed.onsets));
        clearSlices();
        // The mono mix is set after clearSlices and lives only until the first rebuildSlices,
        // which classifies with it and then clears it.
        monoMix = std::move (analysed.mono);

        key = analysed.key;
        if (sampleBuffer->getNumSamples() > 0 && detectKeyOnLoad)
            spdlog::info ("AudioSlicer: KEY detection → {}  (confidence={:.2f})", keyName (key), key.confidence);

        spdlog::info ("AudioSlicer: loaded '{}' — {} ch, {} samples @ {:.0f} Hz",
                      file.getFileName().toStdString(), sampleBuffer->getNumChannels(),
                      sampleBuffer->getNumSamples(), sampleRate);
        return true;
    }
    catch (const std::exception& e)
    {
        spdlog::error ("AudioSlicer: unsupported format or cannot open: {} ({})",
                       fileToLoad.getFileName().toStdString(), e.what());
        return false;
    }
}

void AudioSlicer::takeOver (AudioSlicer& prepared)
{
    if (&prepared == this)
        return;
    // Swapping rather than copying leaves prepared holding this slicer's old state, which is freed
    // wherever prepared is destroyed.
    std::swap (sampleBuffer, prepared.sampleBuffer);
    std::swap (onsetFunction, prepared.onsetFunction);
    std::swap (monoMix, prepared.monoMix);
    std::swap (sampleRate, prepared.sampleRate);
    std::swap (file, prepared.file);
    std::swap (markers, prepared.markers);
    // originalBpm is read with load(), so it is exchanged by hand through a local instead of
    // std::swap.
    const double bpm = originalBpm.load();
    originalBpm = prepared.originalBpm.load();
    prepared.originalBpm = bpm;
    std::swap (bpmSync, prepared.bpmSync);
    std::swap (key, prepared.key);
    std::swap (slices, prepared.slices);
    std::swap (analysedTags, prepared.analysedTags);
    fireSlicesChanged();
}

void AudioSlicer::takeOverImport (AudioSlicer& prepared)
{
    // Copying this slicer's tempo and sync into prepared first means the swap leaves them
    // unchanged here. An import takes the audio and the slicing but keeps the current tempo
    // settings.
    prepared.originalBpm = originalBpm.load();
    prepared.bpmSync = bpmSync;
    takeOver (prepared);
}

std::unique_ptr<AudioSlicer> AudioSlicer::workingCopy() const
{
    // The copy shares the sample buffer and onset function by pointer. monoMix is not copied, so
    // classifying in the copy reads the buffer.
    auto copy = std::make_unique<AudioSlicer>();
    copy->sampleBuffer = sampleBuffer;
    copy->onsetFunction = onsetFunction;
    copy->sampleRate = sampleRate;
    copy->file = file;
    copy->markers = markers;
    copy->originalBpm = originalBpm.load();
    copy->bpmSync = bpmSync;
    copy->key = key;
    copy->slices = slices;
    copy->analysedTags = analysedTags;
    return copy;
}

void AudioSlicer::takeSlicing (AudioSlicer& worked)
{
    std::swap (markers, worked.markers);
    std::swap (slices, worked.slices);
    std::swap (analysedTags, worked.analysedTags);
    // Only fills a missing onset function, and only when both slicers hold the same audio.
    if (onsetFunction == nullptr && worked.sharesAudioWith (*this))
        onsetFunction = worked.onsetFunction; // computed over there for audio that came without it
    fireSlicesChanged();
}

void AudioSlicer::clearSample()
{
    // Tempo, key and sample rate are left as they were.
    sampleBuffer = emptyBuffer();
    onsetFunction = nullptr;
    monoMix = {};
    file = juce::File();
    clearSlices();
}

void AudioSlicer::clearSlices()
{
    markers.clear();
    slices.clear();
    analysedTags.clear();
    fireSlicesChanged();
}

void AudioSlicer::autoSlice (int n)
{
    const int32_t m = numFrames();
    if (m < 1)
        return;
    // n is clamped to 1..64, and markers fall at j·m/n in 64-bit. For example, 3 slices of 1000
    // frames start at 0, 333 and 666.
    n = std::clamp (n, 1, 64);

    markers.clear();
    markers.push_back (0);
    for (int j = 1; j < n; ++j)
        markers.push_back ((int32_t) ((int64_t) j * (int64_t) m / (int64_t) n));
    rebuildSlices();

    // Leading silence: start the first slice at its first audible frame.
    if (! slices.empty())
    {
        // h is the end of the first slice, so only that slice is scanned; each frame's peak is its
        // loudest channel.
        const int32_t h = slices.size() >= 2 ? slices[1].start : m;
        const int channels = sampleBuffer->getNumChannels();
        for (int32_t i = 0; i < h; ++i)
        {
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::max (peak, std::abs (sampleBuffer->getSample (c, i)));
            if (peak > silenceThreshold)
            {
                // A trim is set only when the first audible frame lies past 1 % of the slice. For
                // example, h = 10000 needs i above 100, and i = 150 gives startTrim 0.015. With no
                // audible frame, nothing changes.
                if (h / 100 < i && i < h)
                    slices[0].params.startTrim = (float) i / (float) h;
                break;
            }
        }
    }

    spdlog::info ("AudioSlicer: auto-sliced into {} parts", n);
}

void AudioSlicer::detectTransients (float sensitivity, float minGapMs)
{
    if (numFrames() < 1)
        return;

    // Frame 0 is always the first marker, and onsets at 0 are skipped so it is not doubled.
    const auto onsets = pickOnsets (getOnsetFunction(), sampleRate, sensitivity, minGapMs);
    markers.assign (1, 0);
    for (const auto o : onsets)
        if (o > 0)
            markers.push_back (o);
    // Sort and unique drop duplicate onsets; past maxMarkers the latest markers are cut off.
    std::sort (markers.begin(), markers.end());
    markers.erase (std::unique (markers.begin(), markers.end()), markers.end());
    if (markers.size() > (size_t) maxMarkers)
        markers.resize ((size_t) maxMarkers);

    rebuildSlices();
    spdlog::info ("AudioSlicer: transient detection found {} slices", slices.size());
}

int AudioSlicer::addMarker (int32_t position)
{
    const int32_t m = numFrames();
    if (m < 1)
        return -1;
    position = std::clamp (position, (int32_t) 0, m - 1);
    // A full list refuses any new marker with -1, even one at an existing position.
    if (markers.size() > (size_t) (maxMarkers - 1))
        return -1;

    const auto it = std::lower_bound (markers.begin(), markers.end(), position);
    const auto index = (int) std::distance (markers.begin(), it);
    // An existing marker at that position is left alone and its index returned, without a rebuild.
    if (it == markers.end() || *it != position)
    {
        markers.insert (it, position);
        rebuildSlices();
    }
    return index;
}

void AudioSlicer::moveMarker (int index, int32_t position)
{
    if (index < 0 || index >= (int) markers.size())
        return;
    // The marker may pass its neighbours; the sort restores order, but the index may then name a
    // different marker.
    markers[(size_t) index] = std::clamp (position, (int32_t) 0, std::max (numFrames() - 1, (int32_t) 0));
    std::sort (markers.begin(), markers.end());
    rebuildSlices();
}

void AudioSlicer::dragMarker (int index, int32_t position)
{
    const auto count = (int) markers.size();
    if (index < 0 || index >= count)
        return;
    // The local update below assumes slice i starts at marker i, which holds only when no marker
    // pair produced an empty range.
    if (slices.size() != markers.size() || analysedTags.size() != slices.size())
    {
        moveMarker (index, position); // empty slices in between: the full rebuild sorts it out
        return;
    }
    // The marker stays strictly between its neighbours, so no slice becomes empty. Neighbours 100
    // and 200 allow 101 to 199.
    const int32_t low = index > 0 ? markers[(size_t) index - 1] + 1 : 0;
    const int32_t high = (index + 1 < count ? markers[(size_t) index + 1] : numFrames()) - 1;
    if (high < low)
        return;
    position = std::clamp (position, low, high);
    if (position == markers[(size_t) index])
        return;
    markers[(size_t) index] = position;

    // Only the slice that ends here and the one that starts here change.
    for (int i = std::max (0, index - 1); i <= index; ++i)
    {
        auto& s = slices[(size_t) i];
        s.start = markers[(size_t) i];
        s.end = i + 1 < count ? markers[(size_t) i + 1] : numFrames();
        // Both changed slices lose their params and get a fresh level and class.
        s.params = SliceParams {};
        s.rms = rmsOf (s.start, s.end);
        s.tag = analysedTags[(size_t) i] = classifySlice (s.start, s.end);
    }
    fireSlicesChanged();
}

void AudioSlicer::removeMarker (int index)
{
    if (index < 0 || index >= (int) markers.size())
        return;
    markers.erase (markers.begin() + index);
    rebuildSlices();
}

void AudioSlicer::quantizeMarkers (int division)
{
    const int32_t m = numFrames();
    if (m < 1 || markers.empty() || originalBpm <= 0.0 || division <= 0)
        return;

    // Grid step in frames: a quarter note is sampleRate·60/bpm, scaled by 4/division. At 44100 Hz,
    // 120 BPM and division 16 that is 5512.5 frames.
    const double grid = sampleRate * 60.0 / originalBpm * (4.0 / (double) division);
    // Grids of half a frame or less are rejected, and so is NaN, because the comparison is
    // negated.
    if (! (grid > 0.5))
        return;

    for (auto& marker : markers)
    {
        // Rounded to the nearest grid line, truncated to a whole frame and kept inside the sample.
        // Marker 6000 on a 5512.5 grid goes to 5512.
        const double snapped = std::trunc (std::round ((double) marker / grid) * grid);
        marker = (int32_t) std::clamp (snapped, 0.0, (double) (m - 1));
    }
    std::sort (markers.begin(), markers.end());
    markers.erase (std::unique (markers.begin(), markers.end()), markers.end());
    rebuildSlices();
    // rebuildSlices already fires onSlicesChanged, so listeners hear this change twice.
    fireSlicesChanged();
}

void AudioSlicer::setSliceParams (int index, const SliceParams& params)
{
    // Out-of-range indices are ignored, and the change does not fire onSlicesChanged.
    if (index >= 0 && index < (int) slices.size())
        slices[(size_t) index].params = params;
}

void AudioSlicer::setSliceTag (int index, SliceTag tag)
{
    if (index >= 0 && index < (int) slices.size())
        slices[(size_t) index].tag = tag;
}

float AudioSlicer::rmsOf (int32_t start, int32_t end) const noexcept
{
    const int channels = sampleBuffer->getNumChannels();
    // Empty or reversed ranges give 0. Otherwise the squares are averaged over channels times
    // frames.
    if (channels <= 0 || end <= start)
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* data = sampleBuffer->getReadPointer (c);
        for (int32_t i = start; i < end; ++i)
            sum += (double) data[i] * (double) data[i];
    }
    return (float) std::sqrt (sum / ((double) channels * (double) (end - start)));
}

SliceTag AudioSlicer::classifySlice (int32_t start, int32_t end) const
{
    // The mono mix is used while its length still matches the sample, that is, until the first
    // rebuild clears it. Otherwise features come from the buffer.
    if (monoMix.size() == (size_t) numFrames())
        return classify (extractFeatures (monoMix.data(), numFrames(), start, end, sampleRate));
    return classify (extractFeatures (*sampleBuffer, start, end, sampleRate));
}

const OnsetFunction& AudioSlicer::getOnsetFunction()
{
    // Recomputes when the cached function is missing or covers a different length of audio.
    if (onsetFunction == nullptr || onsetFunction->frames != numFrames())
    {
        // Audio that came without its analysis pass: compute the function once now.
        const auto mono = analysis::monoMix (*sampleBuffer);
        auto computed = std::make_shared<OnsetFunction>();
        computeOnsetFunction (mono.data(), (int32_t) mono.size(), *computed);
        onsetFunction = std::move (computed);
    }
    return *onsetFunction;
}

double AudioSlicer::detectTempo()
{
    if (numFrames() < 1)
        return 120.0;

    const auto estimate = estimateTempo (getOnsetFunction(), sampleRate, 60.0, 200.0);
    spdlog::info ("AudioSlicer: BPM detection → {:.1f} BPM  (confidence={:.2f}, reliable={})", estimate.bpm,
                  estimate.confidence, estimate.reliable);
    // An unreliable estimate leaves originalBpm as it was and returns it; an empty sample returns
    // 120 without touching it.
    if (estimate.reliable)
        originalBpm = estimate.bpm;
    return originalBpm;
}

void AudioSlicer::rebuildSlices()
{
    // Level and class depend only on a slice's range of this sample, so a marker edit analyses
    // just the slices it changed (a drag moves one marker many times a second).
    const auto previous = std::move (slices);
    const auto previousTags = std::move (analysedTags);
    slices.clear();
    analysedTags.clear();
    const int32_t m = numFrames();
    if (! markers.empty() && m >= 1)
    {
        std::sort (markers.begin(), markers.end());
        slices.reserve (markers.size());
        analysedTags.reserve (markers.size());
        size_t old = 0;
        std::vector<size_t> toAnalyse;
        for (size_t i = 0; i < markers.size(); ++i)
        {
            const int32_t start = markers[i];
            const int32_t end = i + 1 < markers.size() ? markers[i + 1] : m;
            // Duplicate markers give empty ranges, which are skipped, so there can be fewer slices
            // than markers.
            if (start >= end)
                continue;
            Slice s;
            s.start = start;
            s.end = end;
            s.name = juce::String ("S" + juce::String ((int) i + 1)).toStdString();
            // previous is in start order, so one forward index finds a reusable slice. Level and
            // tag are reused only when both start and end match.
            while (old < previous.size() && previous[old].start < start)
                ++old;
            if (old < previous.size() && old < previousTags.size() && previous[old].start == start && previous[old].end == end)
            {
                // Params are never carried over: even an unchanged slice gets defaults.
                s.rms = previous[old].rms;
                s.tag = previousTags[old];
            }
            else
                toAnalyse.push_back (slices.size());
            // For ranges still to be analysed this tag is a placeholder, which the worker
            // overwrites in both vectors.
            analysedTags.push_back (s.tag);
            slices.push_back (std::move (s));
        }

        // Each new range is analysed on its own, so two threads share them when there are several.
        analysis::runShared ((int) toAnalyse.size(), toAnalyse.size() > 1 ? 2 : 1, [this, &toAnalyse] (int k) {
            auto& s = slices[toAnalyse[(size_t) k]];
            s.rms = rmsOf (s.start, s.end);
            s.tag = classifySlice (s.start, s.end);
            analysedTags[toAnalyse[(size_t) k]] = s.tag;
        });
    }
    monoMix = {}; // its first slicing is done
    fireSlicesChanged();
}

void AudioSlicer::publishToEngine (SlicePlayer& player) const
{
    SliceTable table;
    // An empty sample publishes no source, which leaves every slot inactive.
    table.source = sampleBuffer->getNumSamples() > 0 ? sampleBuffer : nullptr;
    table.sampleRate = sampleRate;
    const auto count = std::min (slices.size(), (size_t) SliceTable::numSlots);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& s = slices[i];
        auto& slot = table.slots[i];
        slot.playStart = s.playStart();
        slot.playEnd = s.playEnd();
        slot.params = s.params;
        // A slot plays only when its play range is non-empty and lies inside the buffer.
        slot.active = table.source != nullptr && slot.playStart < slot.playEnd && slot.playStart >= 0
                      && slot.playEnd <= sampleBuffer->getNumSamples();
    }
    player.publishTable (std::move (table));
}

void AudioSlicer::fireSlicesChanged()
{
    if (onSlicesChanged)
        onSlicesChanged();
}
void AudioSlicer::renderSlice (int index, juce::AudioBuffer<float>& out) const
{
    if (index >= 0 && index < (int) slices.size())
        qora::renderSlice (*sampleBuffer, sampleRate, slices[(size_t) index], out);
}

int AudioSlicer::exportSlices (const juce::File& folder) const
{
    return qora::exportSlices (*sampleBuffer, sampleRate, slices, folder);
}
} // namespace qora
