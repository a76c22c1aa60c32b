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

void SlicerJobs::cancelAndJoin()
{
    stopTimer();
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

bool SlicerJobs::launch (Kind kind, const juce::String& label, std::function<Publish (const JobProgress&)> work)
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

    const bool started = tasks.launch ([this, job, work = std::move (work)] {
        const JobProgress progress { &job->cancel, &job->fraction };
        Publish publish;
        try
        {
            publish = work (progress);
        }
        catch (const std::exception& e)
        {
            spdlog::error ("SlicerJobs: {} failed: {}", job->label.toStdString(), e.what());
        }
        std::lock_guard<std::mutex> l (lock);
        running.erase (std::remove (running.begin(), running.end(), job), running.end());
        finished.emplace_back (job, std::move (publish));
    });
    if (! started)
    {
        spdlog::error ("SlicerJobs: cannot start a thread for {}", label.toStdString());
        std::lock_guard<std::mutex> l (lock);
        running.erase (std::remove (running.begin(), running.end(), job), running.end());
        return false;
    }
    if (! isTimerRunning())
        startTimer (pollMs);
    return true;
}

bool SlicerJobs::isSuperseded (const Job& job) const
{
    if (job.kind == Kind::import)
        return job.generation != importGeneration.load();
    if (job.kind == Kind::transient)
        return job.generation != transientGeneration.load();
    return false;
}

void SlicerJobs::timerCallback()
{
    applyFinished();
    if (isIdle())
        stopTimer();
}

void SlicerJobs::applyFinished()
{
    std::vector<std::pair<std::shared_ptr<Job>, Publish>> done;
    {
        std::lock_guard<std::mutex> l (lock);
        done.swap (finished);
    }
    for (auto& [job, publish] : done)
    {
        if (job->cancel.load() || isSuperseded (*job) || publish == nullptr)
            continue;
        publish();
        ++applied;
    }
}

bool SlicerJobs::startImport (const juce::File& file, std::function<void (bool)> done)
{
    if (! file.existsAsFile())
    {
        spdlog::error ("AudioSlicer: file not found: {}", file.getFullPathName().toStdString());
        return false;
    }
    const auto label = "IMPORTING " + file.getFileName().toUpperCase();
    return launch (Kind::import, label, [this, file, done = std::move (done)] (const JobProgress& progress) -> Publish {
        auto prepared = std::make_shared<AudioSlicer>();
        const bool loaded = prepareImport (*prepared, file, progress);
        if (progress.cancelled())
            return {};
        return [this, prepared, loaded, done] {
            if (loaded)
            {
                slicer.takeOverImport (*prepared);
                finishImport (slicer, player);
            }
            if (done)
                done (loaded);
        };
    });
}

bool SlicerJobs::startTransient (float sensitivity, std::function<void()> done)
{
    if (slicer.getSampleBuffer().getNumSamples() < 1)
        return false;
    std::shared_ptr<AudioSlicer> copy = slicer.workingCopy();
    return launch (Kind::transient, "TRANSIENT SLICING", [this, copy, sensitivity, done = std::move (done)] (const JobProgress&) -> Publish {
        copy->detectTransients (sensitivity, AudioSlicer::transientMinGapMs);
        return [this, copy, done] {
            if (! slicer.sharesAudioWith (*copy))
                return; // another loop came meanwhile
            slicer.takeSlicing (*copy);
            slicer.publishToEngine (player);
            if (done)
                done();
        };
    });
}

bool SlicerJobs::startTempo (std::function<void()> done)
{
    std::shared_ptr<AudioSlicer> copy = slicer.workingCopy();
    return launch (Kind::tempo, "DETECTING TEMPO", [this, copy, done = std::move (done)] (const JobProgress&) -> Publish {
        const double before = copy->getOriginalBpm();
        const double detected = copy->detectTempo();
        return [this, copy, before, detected, done] {
            if (! slicer.sharesAudioWith (*copy))
                return;
            if (detected != before)
                slicer.setOriginalBpm (detected);
            if (done)
                done();
        };
    });
}

bool SlicerJobs::startExport (const juce::File& folder, std::function<void (int)> done)
{
    auto sample = slicer.getSharedSampleBuffer();
    const double rate = slicer.getSampleRate();
    auto slices = slicer.getSlices();
    return launch (Kind::exportSlices, "EXPORTING SLICES",
                   [sample, rate, slices = std::move (slices), folder, done = std::move (done)] (const JobProgress&) -> Publish {
                       const int written = exportSlices (*sample, rate, slices, folder);
                       return [written, done] {
                           if (done)
                               done (written);
                       };
                   });
}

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

bool SlicerJobs::hasPendingResult() const
{
    const auto changesSound = [this] (const Job& job) {
        return job.kind != Kind::exportSlices && ! job.cancel.load() && ! isSuperseded (job);
    };
    std::lock_guard<std::mutex> l (lock);
    for (const auto& job : running)
        if (changesSound (*job))
            return true;
    for (const auto& [job, publish] : finished)
        if (publish != nullptr && changesSound (*job))
            return true;
    return false;
}

void SlicerJobs::supersedeSlicing()
{
    std::lock_guard<std::mutex> l (lock);
    ++importGeneration;
    ++transientGeneration;
    for (auto& job : running)
        if (isSuperseded (*job))
            job->cancel.store (true);
}
} // namespace qora
