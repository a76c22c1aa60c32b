/*
 * Runs the slicer's long jobs on `BackgroundTasks` and applies their results on the message
 * thread. `launch` registers a `Job` in `running` with a generation, and the worker moves it to
 * `finished` together with its `Result`. The timer calls `applyFinished`, which, under
 * `publishLock`, drops cancelled or superseded results and runs each remaining `publish`, then
 * runs `then` outside that lock. `replaceSlicing` raises the generations under `publishLock`, so
 * results from before a restore are dropped. `publishLock` is always taken before `lock`.
 */
#include "SlicerJobs.h"

#include "engine/slicer/AudioSlicer.h"
#include "engine/slicer/ImportSequence.h"
#include "engine/slicer/SlicePlayer.h"
#include "engine/slicer/SliceRenderer.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace qora
{
namespace
{
/** How often the message thread looks for finished jobs while any runs. */
constexpr int pollMs = 10;
} // namespace

// Shared between the worker and the message thread. `generation` stays 0 for tempo and export
// jobs, which are never superseded. `cancel` and `fraction` are atomics because the worker reads
// and writes them through `JobProgress` while `status` reads them.
struct SlicerJobs::Job
{
    Kind kind = Kind::none;
    juce::String label;
    uint64_t generation = 0;
    std::atomic<bool> cancel { false };
    std::atomic<float> fraction { 0.0f };
};

SlicerJobs::SlicerJobs (AudioSlicer& s, SlicePlayer& p) : slicer (s), player (p) {}

SlicerJobs::~SlicerJobs() { cancelAndJoin(); }

// Stopping the timer first means no `applyFinished` from it runs while jobs are cancelled and
// joined. Jobs are flagged before the join so the work can return early.
void SlicerJobs::cancelAndJoin()
{
    timer.stop(); // waits for a call in progress; none comes after
    {
        std::lock_guard<std::mutex> l (lock);
        for (auto& job : running)
            job->cancel.store (true);
    }
    tasks.cancelAndJoin();
    // What finished is dropped unapplied: its closures hold only their own data.
    std::lock_guard<std::mutex> l (lock);
    finished.clear();
}

// An import raises both counters and a TRANSIENT raises only its own. For example, an import takes
// importGeneration 3 and moves transientGeneration from 4 to 5, so a TRANSIENT holding 4 is now
// superseded. The job enters `running` before its thread starts, so `status` and `isIdle` see it
// at once.
bool SlicerJobs::launch (Kind kind, const juce::String& label, std::function<Result (const JobProgress&)> work)
{
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->label = label;
    {
        std::lock_guard<std::mutex> l (lock);
        if (kind == Kind::import)
            job->generation = ++importGeneration;
        if (kind == Kind::import || kind == Kind::transient)
        {
            const auto transients = ++transientGeneration;
            if (kind == Kind::transient)
                job->generation = transients;
        }
        for (auto& other : running)
            if (isSuperseded (*other))
                other->cancel.store (true);
        running.push_back (job);
    }

    // The worker moves the job from `running` to `finished` in one locked step, so `isIdle` never
    // sees it in neither list. A `std::exception` leaves `result` empty, and a null `publish` is
    // dropped when applied.
    const bool started = tasks.launch ([this, job, work = std::move (work)] {
        const JobProgress progress { &job->cancel, &job->fraction };
        Result result;
        try
        {
            result = work (progress);
        }
        catch (const std::exception& e)
        {
            spdlog::error ("SlicerJobs: {} failed: {}", job->label.toStdString(), e.what());
        }
        std::lock_guard<std::mutex> l (lock);
        running.erase (std::remove (running.begin(), running.end(), job), running.end());
        finished.emplace_back (job, std::move (result));
    });
    if (! started)
    {
        spdlog::error ("SlicerJobs: cannot start a thread for {}", label.toStdString());
        std::lock_guard<std::mutex> l (lock);
        running.erase (std::remove (running.begin(), running.end(), job), running.end());
        return false;
    }
    timer.start (pollMs);
    return true;
}

// Compares against the current counters. Tempo and export jobs are never superseded.
bool SlicerJobs::isSuperseded (const Job& job) const
{
    if (job.kind == Kind::import)
        return job.generation != importGeneration.load();
    if (job.kind == Kind::transient)
        return job.generation != transientGeneration.load();
    return false;
}

void SlicerJobs::applyOnTimer()
{
    applyFinished();
    // Jobs start on this thread only, so none can start between the check and the pause.
    if (isIdle())
        timer.pause();
}

// The finished list is swapped out under `lock` and worked through after it is released.
void SlicerJobs::applyFinished()
{
    std::vector<std::pair<std::shared_ptr<Job>, Result>> done;
    {
        std::lock_guard<std::mutex> l (lock);
        done.swap (finished);
    }
    for (auto& [job, result] : done)
    {
        bool published = false;
        {
            // A restore either sees this result in the slicer or drops it: never in between.
            std::lock_guard<std::mutex> p (publishLock);
            if (result.publish != nullptr && ! job->cancel.load() && ! isSuperseded (*job))
                published = result.publish();
        }
        if (! published)
            continue;
        ++applied;
        // `then` runs after `publishLock` is released, so a `done` that calls `replaceSlicing`,
        // which takes that non-recursive mutex, does not deadlock.
        if (result.then)
            result.then();
    }
}

// The import prepares into its own `AudioSlicer` and takes over the live one only in `publish`. A
// cancelled import returns an empty `Result` and is dropped.
bool SlicerJobs::startImport (const juce::File& file, std::function<void (bool)> done)
{
    if (! file.existsAsFile())
    {
        spdlog::error ("AudioSlicer: file not found: {}", file.getFullPathName().toStdString());
        return false;
    }
    const auto label = "IMPORTING " + file.getFileName().toUpperCase();
    return launch (Kind::import, label, [this, file, done = std::move (done)] (const JobProgress& progress) -> Result {
        auto prepared = std::make_shared<AudioSlicer>();
        const bool loaded = prepareImport (*prepared, file, progress);
        if (progress.cancelled())
            return {};
        const auto publish = [this, prepared, loaded] {
            if (loaded)
            {
                slicer.takeOverImport (*prepared);
                finishImport (slicer, player);
            }
            return true; // a file that did not load is news for the caller as well
        };
        return { publish, [done, loaded] {
                    if (done)
                        done (loaded);
                } };
    });
}

bool SlicerJobs::startTransient (float sensitivity, std::function<void()> done)
{
    if (slicer.getSampleBuffer().getNumSamples() < 1)
        return false;
    // The copy is taken on the message thread, before the worker starts, and it shares the audio.
    std::shared_ptr<AudioSlicer> copy = slicer.workingCopy();
    return launch (Kind::transient, "TRANSIENT SLICING", [this, copy, sensitivity, done = std::move (done)] (const JobProgress&) -> Result {
        copy->detectTransients (sensitivity, AudioSlicer::transientMinGapMs);
        const auto publish = [this, copy] {
            if (! slicer.sharesAudioWith (*copy))
                return false; // another loop came meanwhile
            slicer.takeSlicing (*copy);
            slicer.publishToEngine (player);
            return true;
        };
        return { publish, done };
    });
}

// The tempo is written only when detection changed it. `publish` still returns true, so `done`
// runs either way.
bool SlicerJobs::startTempo (std::function<void()> done)
{
    std::shared_ptr<AudioSlicer> copy = slicer.workingCopy();
    return launch (Kind::tempo, "DETECTING TEMPO", [this, copy, done = std::move (done)] (const JobProgress&) -> Result {
        const double before = copy->getOriginalBpm();
        const double detected = copy->detectTempo();
        const auto publish = [this, copy, before, detected] {
            if (! slicer.sharesAudioWith (*copy))
                return false;
            if (detected != before)
                slicer.setOriginalBpm (detected);
            return true;
        };
        return { publish, done };
    });
}

// The buffer, rate and slices are captured now, so later edits do not change what is written. The
// work touches neither the slicer nor the player.
bool SlicerJobs::startExport (const juce::File& folder, std::function<void (int)> done)
{
    auto sample = slicer.getSharedSampleBuffer();
    const double rate = slicer.getSampleRate();
    auto slices = slicer.getSlices();
    return launch (Kind::exportSlices, "EXPORTING SLICES",
                   [sample, rate, slices = std::move (slices), folder, done = std::move (done)] (const JobProgress&) -> Result {
                       const int written = exportSlices (*sample, rate, slices, folder);
                       return { [] { return true; }, [written, done] {
                                   if (done)
                                       done (written);
                               } };
                   });
}

// Jobs are appended as they start, so walking backwards reports the newest one not cancelled.
SlicerJobs::Status SlicerJobs::status() const
{
    std::lock_guard<std::mutex> l (lock);
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        if (! (*it)->cancel.load())
            return { (*it)->kind, (*it)->label, (*it)->fraction.load (std::memory_order_relaxed) };
    return {};
}

bool SlicerJobs::isIdle() const
{
    std::lock_guard<std::mutex> l (lock);
    return running.empty() && finished.empty();
}

// A finished job with a null `publish`, such as a failed or cancelled one, changes nothing and is
// not counted.
bool SlicerJobs::hasPendingResult() const
{
    const auto changesSound = [this] (const Job& job) {
        return job.kind != Kind::exportSlices && ! job.cancel.load() && ! isSuperseded (job);
    };
    std::lock_guard<std::mutex> l (lock);
    for (const auto& job : running)
        if (changesSound (*job))
            return true;
    for (const auto& [job, result] : finished)
        if (result.publish != nullptr && changesSound (*job))
            return true;
    return false;
}

// `publishLock` stays held through the bump and through `replace`, so `applyFinished` waits. Any
// result checked afterwards sees the newer generations and is dropped.
void SlicerJobs::replaceSlicing (const std::function<void()>& replace)
{
    std::lock_guard<std::mutex> p (publishLock);
    {
        std::lock_guard<std::mutex> l (lock);
        ++importGeneration;
        ++transientGeneration;
        for (auto& job : running)
            if (isSuperseded (*job))
                job->cancel.store (true);
    }
    replace();
}
} // namespace qora
