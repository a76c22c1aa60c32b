#pragma once

#include "engine/shared/BackgroundTasks.h"
#include "engine/shared/JobProgress.h"
#include "MessageThreadTimer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qora
{
class AudioSlicer;
class SlicePlayer;

/**
    The slicer's long operations, run off the message thread: import (decoding and every
    analysis), TRANSIENT, DET and slice export. Each job works on its own working copy of the
    slicer (shared audio, no copies of it) and hands back one closure that the message thread
    runs in one step: the model changes whole, the player gets one new table, nobody sees half
    a result.

    A newer import supersedes every older import and TRANSIENT, a newer TRANSIENT every older
    TRANSIENT: the superseded job's cancel flag is raised and its result dropped, also when it
    finished meanwhile. A TRANSIENT or DET result whose audio was replaced meanwhile is dropped
    as well. DET and export run beside the others.

    Checking that a result is still wanted and writing it into the slicer is one step under a
    lock that `replaceSlicing` (a state restore on a host's thread) holds while it writes the
    slicer, so a result lands wholly before a restore or not at all. What a job's caller hears
    (`done`) runs after that step, outside the lock.

    Threads: everything public on the message thread, except `replaceSlicing` (any non-audio
    thread) and `hasPendingResult` (any thread). Results are applied on the message thread by a
    `MessageThreadTimer`, which a host may stop from its own thread. The destructor cancels and
    joins every job; none of them touches the live slicer or player.
*/
class SlicerJobs
{
public:
    enum class Kind
    {
        none,
        import,
        transient,
        tempo,
        exportSlices
    };

    /** What the editor shows while jobs run: the newest running job, its label and progress. */
    struct Status
    {
        Kind kind = Kind::none;
        juce::String label;
        float fraction = 0.0f;
        bool running() const noexcept { return kind != Kind::none; }
    };

    SlicerJobs (AudioSlicer& slicer, SlicePlayer& player);
    ~SlicerJobs();

    /**
        Imports `file` (load, 8 equal slices, publish, groove; see importIntoSlicer) in the
        background. `done` hears on the message thread whether it was loaded, unless a newer
        import or TRANSIENT superseded it. False (and nothing starts) when the file does not
        exist or no thread started.
    */
    bool startImport (const juce::File& file, std::function<void (bool loaded)> done = {});
    /** TRANSIENT slicing of the loaded audio at `sensitivity`; `done` after the new slices are in. */
    bool startTransient (float sensitivity, std::function<void()> done = {});
    /** DET: the loop's tempo; `done` after a reliable estimate became the loop tempo (or not). */
    bool startTempo (std::function<void()> done = {});
    /** Writes the slices as they are now into `folder`; `done` gets the number of files written. */
    bool startExport (const juce::File& folder, std::function<void (int written)> done = {});

    Status status() const;
    /** True when no job runs and no finished one waits to be applied. */
    bool isIdle() const;
    /**
        Any thread: an import, TRANSIENT or DET is running or finished but not applied yet, and
        neither cancelled nor superseded, so the loop, its slices or its tempo will still change.
        (An export changes no sound.)
    */
    bool hasPendingResult() const;
    /**
        Message thread: applies the results that have finished, as the timer does. An offline
        render that runs on the message thread calls it while it waits, since the timer cannot
        run meanwhile.
    */
    void applyFinished();
    /** How many results were applied (tests). */
    int appliedCount() const noexcept { return applied.load(); }

    /**
        Drops every running, finished or later-finishing import and TRANSIENT and then runs
        `replace`, which writes the slicer (a restored project replaces the slicing), while no
        result is applied. `replace` must not call back into this object nor wait for the
        message thread.
    */
    void replaceSlicing (const std::function<void()>& replace);
    /** Cancels every job and waits for their threads; later starts fail. The owner calls it
        before it tears down the engines (the destructor does it as well). */
    void cancelAndJoin();

private:
    struct Job;
    /** What a finished job hands back; an empty `publish` drops it. */
    struct Result
    {
        /** Writes the result into the model, under `publishLock`; false when it no longer fits. */
        std::function<bool()> publish;
        /** Runs after a `publish` that returned true, outside the lock (the caller's `done`). */
        std::function<void()> then;
    };

    bool launch (Kind kind, const juce::String& label, std::function<Result (const JobProgress&)> work);
    bool isSuperseded (const Job& job) const;
    void applyOnTimer();

    AudioSlicer& slicer;
    SlicePlayer& player;

    mutable std::mutex lock; // the job lists and generations
    /** Held while a result is checked and published, and by `replaceSlicing`. Taken before `lock`. */
    std::mutex publishLock;
    std::vector<std::shared_ptr<Job>> running;
    std::vector<std::pair<std::shared_ptr<Job>, Result>> finished;
    /** Raised by every import (and restore); TRANSIENT's also by every TRANSIENT. */
    std::atomic<uint64_t> importGeneration { 0 }, transientGeneration { 0 };
    std::atomic<int> applied { 0 };
    MessageThreadTimer timer { [this] { applyOnTimer(); } };
    BackgroundTasks tasks; // last: goes first, cancelled and joined

    JUCE_DECLARE_NON_COPYABLE (SlicerJobs)
};
} // namespace qora
