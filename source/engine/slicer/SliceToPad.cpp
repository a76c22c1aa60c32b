/*
 * Puts slices on drum pads. Each slice is rendered to a WAV file under a shared naming lock, then
 * loaded into its pad by a BackgroundTasks task whose callback reports the pad's label.
 * renderSliceToPad renders on the caller's thread. applyAutoKit also renders inside the tasks and
 * sets each pad's playing defaults at once.
 */
#include "SliceToPad.h"

#include "AudioSlicer.h"
#include "AutoKit.h"
#include "SliceTags.h"
#include "engine/drums/DrumKit.h"
#include "engine/shared/BackgroundTasks.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace qora
{
namespace
{
/** Held while a render picks its free file name and writes the file, so two renders (AUTOKIT's
    threads, a slice dropped on a pad) never pick the same name. */
std::mutex& renderNaming()
{
    // A function-local static, so one mutex is shared by every render in the process and is built
    // on first use.
    static std::mutex m;
    return m;
}
} // namespace

juce::File renderSliceToPad (AudioSlicer& slicer, DrumKit& kit, int pad, int slice,
                             std::function<void (juce::String label)> onLoaded, BackgroundTasks& tasks,
                             const juce::File& folder)
{
    const auto& slices = slicer.getSlices();
    if (slice < 0 || slice >= (int) slices.size() || pad < 0 || pad >= DrumKit::numPads)
        return {};

    const auto& s = slices[(size_t) slice];
    juce::File file;
    {
        // The lock covers both picking the name and writing the file, because a name only counts
        // as taken once its file exists.
        std::lock_guard<std::mutex> l (renderNaming());
        file = renderSliceToFile (slicer.getSampleBuffer(), slicer.getSampleRate(), s, slice, slicer.getFile(), folder);
    }
    if (file == juce::File())
        return {};

    const auto label = juce::String (tagName (s.tag)) + " " + juce::String (slice + 1);
    auto load = [&kit, pad, file, label, onLoaded = std::move (onLoaded)] {
        kit.loadSampleInOrder (pad, file, [&] {
            if (onLoaded != nullptr)
                onLoaded (label);
        });
    };
    // The file is returned even when no loader task starts; the failure is only logged and nothing
    // is loaded into the pad.
    const bool started = tasks.launch (std::move (load));
    if (! started)
        spdlog::error ("SliceToPad: cannot start a loader thread for '{}'", file.getFullPathName().toStdString());
    return file;
}

juce::String applyAutoKit (AudioSlicer& slicer, DrumKit& kit,
                           std::function<void (int pad, juce::String label)> onPadLoaded, BackgroundTasks& tasks,
                           const juce::File& folder)
{
    if (slicer.getSlices().empty())
        return {};
    const auto assignments = chooseAutoKit (slicer.getSlices());
    // The shared pointer keeps the sample buffer alive for the tasks. The slice below is copied by
    // value so each task owns its own parameters.
    const auto sample = slicer.getSharedSampleBuffer();
    const double rate = slicer.getSampleRate();
    const auto loadedFile = slicer.getFile();
    for (const auto& a : assignments)
    {
        const auto slice = slicer.getSlices()[(size_t) a.slice];
        const auto label = juce::String (tagName (slice.tag)) + " " + juce::String (a.slice + 1);
        auto renderAndLoad = [&kit, sample, rate, loadedFile, folder, slice, index = a.slice, pad = a.pad, label, onPadLoaded] {
            juce::File file;
            {
                std::lock_guard<std::mutex> l (renderNaming());
                file = renderSliceToFile (*sample, rate, slice, index, loadedFile, folder);
            }
            if (file == juce::File())
            {
                spdlog::error ("SliceToPad: cannot render slice {} for pad {}", index + 1, pad + 1);
                return;
            }
            kit.loadSampleInOrder (pad, file, [&] {
                if (onPadLoaded != nullptr)
                    onPadLoaded (pad, label);
            });
        };
        if (! tasks.launch (std::move (renderAndLoad)))
            spdlog::error ("SliceToPad: cannot start a thread to render slice {}", a.slice + 1);

        // These pad settings are written now on the message thread, possibly before that pad's
        // load task has run.
        const auto defaults = autoKitPadDefaults (a.tag);
        auto& drumPad = kit.getPad (a.pad);
        auto params = drumPad.getParams();
        params.polyphony = defaults.polyphony;
        params.chokeGroup = defaults.chokeGroup;
        params.decay = defaults.decay;
        drumPad.setParams (params);
    }
    // The message counts every assignment, including any whose task failed to start or whose
    // render failed.
    return autoKitMessage ((int) assignments.size());
}
} // namespace qora
