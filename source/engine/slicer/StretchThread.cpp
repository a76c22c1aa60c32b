/*
 * Runs stretch passes on a worker thread and tracks which requests they have answered.
 * requestStretch, or a watch on the worker, stores the tempi through ask and bumps the requested
 * count. run wakes, reads the count and then the tempo, and calls stretchAll. stretchAll snapshots
 * the table, stretches it, stamps the tempi and publishes the result. served then marks those
 * requests answered.
 */
#include "StretchThread.h"

#include "SlicePlayer.h"

#include <spdlog/spdlog.h>

namespace qora
{
StretchThread::StretchThread (SlicePlayer& player)
    : StretchThread ({}, [&player] (std::shared_ptr<const StretchedSliceSet> set) {
          player.publishStretchedSet (std::move (set));
      })
{
    // This is assigned after delegation because the lambda needs this thread's originalBpm atomic,
    // which holds the loop tempo of the newest request.
    takeSnapshot = [this, &player] { return StretchSnapshot { player.tableSnapshot(), originalBpm.load() }; };
}

StretchThread::StretchThread (SnapshotProvider provider, Publisher publisher)
    : juce::Thread ("qora-stretch"),
      takeSnapshot (std::move (provider)),
      publish (std::move (publisher)),
      window (makeHannWindow (WsolaSettings {}.frameSize))
{
}

StretchThread::~StretchThread() { shutdown(); }

void StretchThread::ask (double hostBpm, double loopBpm) noexcept
{
    originalBpm.store (loopBpm);
    // The tempi are stored before the count rises. Because run reads the count before the tempo, a
    // pass that counts a request also sees its tempi or newer ones.
    targetBpm.store (hostBpm);
    requested.fetch_add (1);
}

void StretchThread::requestStretch (double hostBpm, double loopBpm) noexcept
{
    ask (hostBpm, loopBpm);
    wake.signal();
}

void StretchThread::setWatch (Watch w, int watchIntervalMs)
{
    jassert (! isThreadRunning());
    watch = std::move (w);
    // -1 makes the wait unbounded, and any interval is at least 1 ms.
    watchInterval = watch != nullptr ? juce::jmax (1, watchIntervalMs) : -1;
}

bool StretchThread::shutdown (int timeoutMs)
{
    // Raising the cancel flag first makes a running stretchTable return null quickly. Signalling
    // wake releases a worker that is blocked waiting.
    cancelPass.store (true);
    signalThreadShouldExit();
    wake.signal();
    const bool stopped = stopThread (timeoutMs);
    if (! stopped)
        spdlog::error ("StretchThread: worker did not stop within {} ms", timeoutMs);
    return stopped;
}

void StretchThread::run()
{
    while (! threadShouldExit())
    {
        // The event is auto-reset, so several requests made during a pass leave one signal and
        // cause one further pass.
        bool pass = wake.wait (watchInterval);
        if (threadShouldExit())
            break;
        if (watch != nullptr)
            if (const auto request = watch())
            {
                ask (request->hostBpm, request->originalBpm);
                watchRequests.fetch_add (1);
                pass = true;
            }
        if (! pass)
            continue;
        // Every request made up to here is answered by this pass, which reads the newest tempi.
        const auto answering = requested.load();
        const double bpm = targetBpm.load();
        // A non-positive tempo skips the stretch, but the request is still marked served.
        if (bpm > 0.0)
            stretchAll (bpm, passSettings);
        // A pass cut short by exit does not mark its requests answered.
        if (threadShouldExit())
            break;
        // If the count was 3 at the start and two requests arrived during the pass, served becomes
        // 3 against 5 requested. isBusy stays true, and the next pass answers both.
        served.store (answering);
    }
}

void StretchThread::stretchAll (double hostBpm, const WsolaSettings& settings)
{
    try
    {
        // Without a provider, the null table yields an empty set.
        const auto snapshot = takeSnapshot != nullptr ? takeSnapshot() : StretchSnapshot {};
        const double factor = stretchFactor (snapshot.originalBpm, hostBpm);
        // (wsola makes its own window for frame sizes other than the default)
        auto set = snapshot.table != nullptr ? stretchTable (*snapshot.table, factor, settings, window, &cancelPass)
                                             : std::make_shared<StretchedSliceSet>();
        if (set == nullptr)
            return; // cancelled: the worker is shutting down
        // These stamps are what stretchCovers compares against later.
        set->hostBpm = hostBpm;
        set->originalBpm = snapshot.originalBpm;
        if (publish != nullptr)
            publish (std::move (set));
        passCount.fetch_add (1);
    }
    catch (const std::exception& e)
    {
        // A failed pass publishes nothing and leaves passCount unchanged.
        spdlog::error ("StretchThread: stretch pass failed — {}", e.what());
    }
}
} // namespace qora
