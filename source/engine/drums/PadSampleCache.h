#pragma once

#include "DrumPad.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace qora
{
/**
    Decodes the sample files of one kit's pads, within two bounds:

    - sharing: a file decoded before whose buffer a pad or a sounding voice still holds is
      handed out again instead of decoded once more, so a kit.json or a project naming one file
      on many pads holds it once. It must be the very same file: the same path, file (device and
      inode), size and modification time, so a file written again, even under its old name,
      is decoded anew;
    - a budget for the kit's decoded audio: a file that would take what the pads hold past it
      is refused, before anything is allocated, with a log line naming it.

    Any non-audio thread; loads may overlap (what is being decoded counts against the budget
    until it is handed out).
*/
class PadSampleCache
{
public:
    /** The budget, in samples summed over channels: 2^27, i.e. 512 MiB of 32-bit float. A kit
        of 128 different 10-second stereo samples at 48 kHz (123 M) fits; 16 pads × 8 slots of
        different long recordings do not. */
    static constexpr int64_t defaultBudgetSamples = int64_t (1) << 27;

    explicit PadSampleCache (juce::AudioFormatManager& formats);

    /**
        The decoded sample of `file` (empty when it cannot be read or is refused). `heldSamples`
        is what the kit's pads hold apart from the slots this load will replace; a shared buffer
        adds nothing to it.
    */
    PadSample load (const juce::File& file, int64_t heldSamples);

    /** Tests and tools may lower the budget; any thread. */
    void setBudget (int64_t samples) noexcept { budget.store (samples); }
    int64_t getBudget() const noexcept { return budget.load(); }

private:
    /** What tells one version of a file from another. */
    struct Identity
    {
        uint64_t device = 0, inode = 0;
        int64_t bytes = -1, modifiedNs = 0;
        bool operator== (const Identity& o) const noexcept
        {
            return device == o.device && inode == o.inode && bytes == o.bytes && modifiedNs == o.modifiedNs;
        }
        static Identity of (const juce::File& file);
    };

    struct Entry
    {
        std::weak_ptr<const SampleBuffer> buffer;
        float sampleRate = 44100.0f;
        Identity identity;
    };

    juce::AudioFormatManager& formats;
    std::atomic<int64_t> budget { defaultBudgetSamples };
    std::mutex lock;
    std::map<juce::String, Entry> entries;
    /** Samples being decoded right now (admitted, not yet held by a pad). */
    int64_t decoding = 0;

    JUCE_DECLARE_NON_COPYABLE (PadSampleCache)
};
} // namespace qora
