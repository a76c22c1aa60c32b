#pragma once

#include "SliceRenderer.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qora
{
class AudioSlicer;
class DrumKit;
class BackgroundTasks;

/**
    Drops a slice on a drum pad: renders slice `slice` with its parameters, writes it as a 16-bit
    WAV into `folder` (the temporary "QORA_MORVA_slices" by default; base_Tag_N.wav, never
    overwriting an earlier render) and loads that file into drum pad `pad` on a background
    thread. After a successful load `onLoaded` receives the pad's new label (tag name + " " +
    slice number, e.g. "Snare 3") on that background thread: the editor posts it to the message
    thread counted in `tasks`, so its owner can wait for it.

    Returns the written file; a default File (and nothing loaded) when the indices are out of
    range, the playable range is empty or the folder, file or writer cannot be created.
    Message thread.
*/
juce::File renderSliceToPad (AudioSlicer& slicer, DrumKit& kit, int pad, int slice,
                             std::function<void (juce::String label)> onLoaded,
                             BackgroundTasks& tasks, const juce::File& folder = renderedSlicesFolder());

/**
    AUTOKIT: assigns the strongest kick, snare, hat, clap and tom slices to pads 1..8
    (chooseAutoKit), writes each pad's polyphony, choke group and decay for the slice's drum
    class at once, and renders and loads each slice into its pad on a thread of `tasks` (as
    renderSliceToPad does, but the rendering too happens there: the message thread only picks).
    `onPadLoaded` receives pad index and label after each load, on the loader thread. Returns the text of the "AUTOKIT" information box the editor shows; an empty
    string when the slicer has no slices (nothing happens then). Message thread.
*/
juce::String applyAutoKit (AudioSlicer& slicer, DrumKit& kit,
                           std::function<void (int pad, juce::String label)> onPadLoaded,
                           BackgroundTasks& tasks, const juce::File& folder = renderedSlicesFolder());
} // namespace qora
