#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace qora
{
class QoraPlugin;
}

namespace qora::uitest
{
/** Skips the current test (with a printed reason) when there is no X display to talk to. */
bool haveDisplay();
#define MORVA_REQUIRE_DISPLAY()                                                 \
    if (! qora::uitest::haveDisplay())                                          \
    GTEST_SKIP() << "no DISPLAY: the GUI tests need an X server (e.g. Xvfb)"

/** Points HOME at a fresh folder under the test temp dir, so the editor's files stay there. */
juce::File useFreshHome (const juce::String& name);

/** Runs every message already waiting on the message queue (posted calls, button clicks). */
void pumpMessages (int rounds = 4);

/** Runs the message loop (and gives other threads a few milliseconds between turns) until
    `done` holds; false when it still does not after `timeoutMs`. Nothing here asserts a time. */
bool waitUntil (const std::function<bool()>& done, int timeoutMs = 20000);

/** Runs the message loop until `processor`'s slicer jobs (import, TRANSIENT, DET, export) have
    finished and their results are applied; false when they have not after `timeoutMs`. */
bool waitForSlicerJobs (const QoraPlugin& processor, int timeoutMs = 60000);

/** Renders a component, with its children, into an ARGB image. */
juce::Image snapshot (juce::Component& c);

/** Writes an image to <build>/snapshots/<name>.png so a person can look at it. */
void saveSnapshot (const juce::Image& image, const juce::String& name);

/** An image filled with `background` in which `draw` paints with the origin at (ox, oy). */
juce::Image render (int width, int height, juce::Colour background, int ox, int oy,
                    const std::function<void (juce::Graphics&)>& draw);

/**
    Compares `image` with the reference picture tests/ui/references/<name>.png: pixels whose
    channels differ by more than `tolerance` are counted, and more than `maxDifferentPixels` of
    them fail the test, with a diff picture (differing pixels red over a dimmed copy of the
    reference) written to <build>/snapshots/<name>-diff.png. With the environment variable
    MORVA_UPDATE_REFERENCES=1 the image is written as the new reference instead (README).
    Pixels inside `ignored` (animated areas, such as the waveform's sweep) are not compared.
*/
void expectMatchesReference (const juce::Image& image, const juce::String& name,
                             const std::vector<juce::Rectangle<int>>& ignored = {}, int tolerance = 12,
                             int maxDifferentPixels = 40);

/** The titles of the message boxes open now (top-level alert windows), in creation order. */
juce::StringArray openMessageBoxTitles();
/** Closes every open message box (as its first button would) and runs the queued messages. */
void closeMessageBoxes();

/** The largest difference of one channel (A, R, G or B) between two colours. */
int channelDistance (juce::Colour a, juce::Colour b);

/** A mouse event at `position` in `target`'s coordinates with the given buttons; the press
    happened at `downPosition` (at `position` when absent), as in a drag. */
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                               std::optional<juce::Point<float>> downPosition = {});
/** A left-button (or right-button) mouse event at `position` in `target`'s coordinates. */
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, bool rightButton = false);
/** Two seconds of stereo at 44.1 kHz holding eight short bursts of rising pitch, one every
    11025 frames: a loop whose slices and waveform look the same in every run. */
juce::AudioBuffer<float> eightHitLoop();
} // namespace qora::uitest
