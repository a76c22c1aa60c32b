#pragma once

#include "engine/drums/DrumKit.h"
#include "engine/drums/FactoryContent.h"
#include "engine/shared/BackgroundTasks.h"
#include "engine/slicer/AudioSlicer.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace qora
{
class SlicePlayer;

/**
    What a new instance plays at once: the factory kit on the pads and the demo loop in the
    slicer, cut into 8 slices, analysed (key, drum classes, groove at the loop's known tempo) and
    with a short pattern on bank A. It loads on a background thread that the processor's
    constructor starts, so the host does not wait for it; pads and slices reach the audio thread
    the usual way as they arrive.

    The load writes the pads directly (each pad locks itself) and prepares the loop on a slicer
    of its own, which the processor's slicer takes over in one short step. Meanwhile:
    - a save and the editor (which reads and edits the slicer on the message thread) wait until
      the load has ended (`settle`), so a project saved right after creation holds all of it;
      `lockForSave` keeps a take-over out of a save all the same;
    - a restored project always wins: `withdraw` cancels a running load, waits for it to end,
      and then takes out whatever of the defaults is still in place, so the document applied
      next finds the instance as one that never loaded them:
      - a pad that still holds exactly the samples the load gave it is emptied and gets its
        default record back (after a cancelled load also a pad it left empty);
      - the kit's name, author and folder go back to an untitled kit while they are the factory
        kit's;
      - the demo loop (while the slicer still holds it), the demo pattern (while every bank is
        as the load left it), the loop's groove offsets and its tempo (while unchanged).
      What the user has changed since (another sample on a pad, another loop) stays.

    Threads: `start` on the constructing thread; `settle`, `withdraw`, `stop` and `lockForSave`
    on any thread except the audio thread (several at once are fine).
*/
class FactoryDefaults
{
public:
    enum class Stage
    {
        none,     // never started (an instance created without defaults)
        loading,  // the background load runs
        loaded,   // the load has ended (with whatever it found)
        withdrawn // a restored project has replaced the defaults
    };

    /** Bank A of the demo: slice rows and the steps they play on. */
    struct DemoStep
    {
        int row;
        int step;
    };
    static constexpr size_t numDemoSteps = 4;
    static const std::array<DemoStep, numDemoSteps> demoPattern;
    static constexpr int demoSlices = 8;

    FactoryDefaults (DrumKit& kit, AudioSlicer& slicer, SlicePlayer& player);
    ~FactoryDefaults();

    /** Starts loading `content` on a background thread (once). */
    void start (const FactoryContent& content);
    /** Waits until a running load has ended; afterwards the defaults are in place. */
    void settle();
    /** Stops a running load and takes out what of the defaults is still in place (see above). */
    void withdraw();
    /** Stops a running load (cancel, then wait), leaving what it has loaded. */
    void stop();
    /** Held while the processor writes its document: the slicer's take-over waits meanwhile. */
    [[nodiscard]] std::unique_lock<std::mutex> lockForSave() { return std::unique_lock<std::mutex> (installLock); }

    Stage getStage() const noexcept { return stage.load(); }
    /** Any thread: the background load is still running (it may have been cancelled). */
    bool isLoading() const { return loader.running() > 0; }
    /** The content being or last loaded (tests, diagnostics). */
    const FactoryContent& getContent() const noexcept { return content; }

private:
    /** The background load. */
    void load();
    bool loadKit();
    bool loadLoop();
    /** `unfinished`: the load was cancelled before it ended (nobody else has touched the kit). */
    void withdrawKit (bool unfinished);
    void withdrawLoop();
    /** Every step of every bank is as the load left it (the demo steps on, all else off). */
    bool holdsOnlyDemoPattern() const;

    DrumKit& kit;
    AudioSlicer& slicer;
    SlicePlayer& player;

    FactoryContent content;
    std::atomic<Stage> stage { Stage::none };
    std::mutex withdrawLock; // one withdrawal at a time
    std::mutex installLock;  // the slicer's take-over against a save

    // Written by the load, read once it has ended.
    bool kitLoaded = false;
    std::array<std::vector<juce::File>, DrumKit::numPads> padFiles;
    bool loopLoaded = false;
    double loopBpm = AudioSlicer::defaultOriginalBpm;
    std::array<float, 16> loopGroove {};
    std::array<bool, numDemoSteps> patternWritten {};

    BackgroundTasks loader; // last: goes first, cancelled and joined
};
} // namespace qora
