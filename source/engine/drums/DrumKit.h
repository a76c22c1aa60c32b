#pragma once

#include "DrumPad.h"
#include "PadSampleCache.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>

namespace qora
{
/**
    The 16 pads of a kit, the audio-format manager they share, and the kit's name, author and
    folder. Loads and saves kit.json documents.

    Threads: pad operations follow DrumPad's rules. `load`, `save`, `resetToDefaults` and `newKit`
    run on the message thread or a loader thread (never the audio thread). Name, author and
    folder are guarded by their own small lock.
*/
class DrumKit
{
public:
    static constexpr int numPads = 16;

    /** Row of the default pad table. */
    struct PadDefault
    {
        const char* name;
        int note;
        uint32_t colour;
    };
    static const std::array<PadDefault, numPads> defaultPads;
    /** The default record of pad `index` (name, note and colour from the table). */
    static PadParams defaultParams (int index);

    DrumKit();

    DrumPad& getPad (int index) { return pads[(size_t) juce::jlimit (0, numPads - 1, index)]; }
    const DrumPad& getPad (int index) const { return pads[(size_t) juce::jlimit (0, numPads - 1, index)]; }

    std::string getName() const;
    std::string getAuthor() const;
    juce::File getFolder() const;
    void setName (const std::string& newName);
    void setAuthor (const std::string& newAuthor);
    /** The folder the kit's kit.json lies in (an undone or redone kit load puts it back). */
    void setFolder (const juce::File& newFolder);
    /** Name "Untitled Kit", no author and no folder, as a kit that never loaded a kit.json. */
    void resetInfo();

    juce::AudioFormatManager& getFormatManager() { return formats; }
    /** Where the pads' samples are decoded: shared between pads, within the kit's budget. */
    PadSampleCache& getSampleCache() { return samples; }

    /**
        False for a pad index outside 0..15; else the pad's operation, decoded through the kit's
        sample cache (a file another pad holds is shared; the kit's budget is kept).
    */
    bool loadSample (int padIndex, const juce::File& file, VelocityRange layer = {});
    /** loadSample, then (only when it succeeded) `announce`, before any later load of the same
        pad can finish: what loaders announce (a name posted to the editor) arrives in the order
        the pad's samples really changed, however their threads are scheduled. Background
        threads; `announce` must not load into this kit. */
    bool loadSampleInOrder (int padIndex, const juce::File& file, const std::function<void()>& announce);
    bool addVariation (int padIndex, const juce::File& file, VelocityRange layer = {});

    /** Pad i answers MIDI note 36 + i (the rest of each record stays). */
    void assignDefaultNotes();
    /** Every pad gets its default record; samples stay loaded. */
    void resetToDefaults();
    /** Clears every pad's samples, then the default records. */
    void newKit();

    /** While audio is stopped: stores rate and block size and prepares every pad. */
    void prepare (double sampleRate, int blockSize);
    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    /**
        Reads a kit.json (see KitDocument); false with a log line when it cannot be used. The kit
        sets all 16 pads: a pad it does not fill is left empty. Sample files of an entry that
        cannot be loaded (not found, or not decodable) are remembered by its pad, so saving the
        kit writes them again.
    */
    bool load (const juce::File& kitJson, std::function<void (float)> progress = {});
    /** Writes kit.json into `folder`, each pad's remembered files after its loaded ones;
        returns that file, or an empty file on failure. */
    juce::File save (const juce::File& folder, const std::string& kitName);

    /** Set once by the owning engine before audio runs. */
    void setReleasePool (ReleasePool* pool);

private:
    /** Samples of the distinct buffers the pads hold, leaving out pad `replaced` (-1: none). */
    int64_t heldSamples (int replaced) const;

    std::array<DrumPad, numPads> pads;
    std::array<std::mutex, numPads> loadOrder; // one per pad, held by loadSampleInOrder only
    juce::AudioFormatManager formats;
    PadSampleCache samples { formats };

    mutable std::mutex infoLock;
    std::string name = "Untitled Kit";
    std::string author;
    juce::File folder;

    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (DrumKit)
};
} // namespace qora
