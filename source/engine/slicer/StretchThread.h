#pragma once

#include "StretchPass.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qora
{
class SlicePlayer;

/** A consistent view of what one pass stretches, taken once at the start of the pass. */
struct StretchSnapshot
{
    std::shared_ptr<const SliceTable> table; // immutable: later edits publish a new table
    double originalBpm = 120.0;
};

/**
    The BPM SYNC worker "qora-stretch". It sleeps on an auto-reset event; every request stores
    the tempi and wakes it, and it runs one pass with the newest request: take a snapshot, stretch
    the playable range of each of the first 16 slices by originalBpm / hostBpm and publish the
    results as a fresh immutable set. Requests arriving during a pass collapse into exactly one
    further pass. `shutdown` cancels a running pass (it polls the cancel flag before every WSOLA
    frame, so it stops within milliseconds and publishes nothing) and joins the worker.

    Working with a SlicePlayer, the snapshot is the player's published slice table (the sample
    as a shared reference and the 16 playable ranges, exactly what playback uses), so edits on
    the message thread during a pass never reach the worker half-done; the set goes to
    `publishStretchedSet`, which retires the previous one through the release pool: no buffer a
    voice reads is ever rewritten or freed.

    A watch (optional, set before the thread starts) lets the worker ask for its own passes: it
    is called on the worker after every wake and every `watchIntervalMs` while nothing wakes it,
    and a request it returns is served like one from `requestStretch`.

    Threads: `requestStretch` from the message thread; the provider, publisher and watch run on
    the worker; `setWatch` before `startThread`; `shutdown` and the destructor on the thread that
    owns the worker.
*/
class StretchThread : public juce::Thread
{
public:
    using SnapshotProvider = std::function<StretchSnapshot()>;
    using Publisher = std::function<void (std::shared_ptr<const StretchedSliceSet>)>;
    /** The tempi of a pass a watch asks for. */
    struct Request
    {
        double hostBpm = 0.0;
        double originalBpm = 0.0;
    };
    using Watch = std::function<std::optional<Request>()>;

    /** Stretches the player's published slices into the player's stretched set. */
    explicit StretchThread (SlicePlayer& player);
    /** Any source and destination (tests, tools). */
    StretchThread (SnapshotProvider provider, Publisher publisher);
    /** Cancels a running pass and joins the worker. */
    ~StretchThread() override;

    /** Message thread: ask for a pass at `hostBpm` for a loop of `originalBpm`. Never waits. */
    void requestStretch (double hostBpm, double originalBpm) noexcept;
    /** Before `startThread`: let the worker look at `watch` (see above). */
    void setWatch (Watch watch, int watchIntervalMs);

    /**
        Owner thread: cancels a running pass, asks the worker to exit and waits for it, without a
        time limit unless `timeoutMs` >= 0 is given (the pass stops within milliseconds).
    */
    bool shutdown (int timeoutMs = -1);

    /** One pass at `hostBpm` on the calling thread (the worker calls it; tests and tools may too). */
    void stretchAll (double hostBpm, const WsolaSettings& settings);

    /** Any thread: the newest requested tempi, and how many passes have been published. */
    double getTargetBpm() const noexcept { return targetBpm.load(); }
    double getOriginalBpm() const noexcept { return originalBpm.load(); }
    int getPassCount() const noexcept { return passCount.load(); }
    /** Any thread: how many passes the watch has asked for (tests, diagnostics). */
    int getWatchRequests() const noexcept { return watchRequests.load(); }
    /** Any thread: a request has not been served yet (its pass is waiting or running). */
    bool isBusy() const noexcept { return served.load() < requested.load(); }

    void run() override;

private:
    /** Stores the tempi of a pass and counts the request. */
    void ask (double hostBpm, double loopBpm) noexcept;

    SnapshotProvider takeSnapshot;
    Publisher publish;
    Watch watch;
    int watchInterval = -1;
    std::atomic<int> watchRequests { 0 };
    std::atomic<double> targetBpm { 120.0 };
    std::atomic<double> originalBpm { 120.0 };
    std::atomic<int> passCount { 0 };
    /** Requests made, and how many of them the passes so far have answered. */
    std::atomic<uint64_t> requested { 0 }, served { 0 };
    std::atomic<bool> cancelPass { false };
    juce::WaitableEvent wake; // auto-reset
    const WsolaSettings passSettings {};
    const std::vector<float> window; // the Hann window, computed once per thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchThread)
};
} // namespace qora
