#include "SliceToPad.h"

#include "AudioSlicer.h"
#include "AutoKit.h"
#include "SliceTags.h"
#include "engine/drums/DrumKit.h"
#include "engine/shared/BackgroundTasks.h"

#include <spdlog/spdlog.h>

namespace qora
{
juce::File renderSliceToPad (AudioSlicer& slicer, DrumKit& kit, int pad, int slice,
                             std::function<void (juce::String label)> onLoaded, BackgroundTasks& tasks,
                             const juce::File& folder)
{
    const auto& slices = slicer.getSlices();
    if (slice < 0 || slice >= (int) slices.size() || pad < 0 || pad >= DrumKit::numPads)
        return {};

    const auto& s = slices[(size_t) slice];
    const auto file = renderSliceToFile (slicer.getSampleBuffer(), slicer.getSampleRate(), s, slice,
                                         slicer.getFile(), folder);
    if (file == juce::File())
        return {};

    const auto label = juce::String (tagName (s.tag)) + " " + juce::String (slice + 1);
    auto load = [&kit, pad, file, label, onLoaded = std::move (onLoaded)] {
        kit.loadSampleInOrder (pad, file, [&] {
            if (onLoaded != nullptr)
                onLoaded (label);
        });
    };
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
    for (const auto& a : assignments)
    {
        renderSliceToPad (
            slicer, kit, a.pad, a.slice,
            [onPadLoaded, pad = a.pad] (juce::String label) {
                if (onPadLoaded != nullptr)
                    onPadLoaded (pad, label);
            },
            tasks, folder);

        const auto defaults = autoKitPadDefaults (a.tag);
        auto& drumPad = kit.getPad (a.pad);
        auto params = drumPad.getParams();
        params.polyphony = defaults.polyphony;
        params.chokeGroup = defaults.chokeGroup;
        params.decay = defaults.decay;
        drumPad.setParams (params);
    }
    return autoKitMessage ((int) assignments.size());
}
} // namespace qora
