#pragma once

#include "StretchPass.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qora
{
/** A consistent view of what one pass stretches, taken once at the start of the pass. */
struct StretchSnapshot
{
    std::shared_ptr<const juce::AudioBuffer<float>> sample; // kept alive for the whole pass
    std::vector<Slice> slices;                              // a copy; later edits do not show
    double originalBpm = 120.0;
};

/**
    The BPM SYNC worker "qora-stretch". It sleeps on an auto-reset event; every request stores
    the host tempo and wakes it, and it runs one pass with the newest tempo: take a snapshot of
    the slices and the sample, stretch the first 16 playable ranges by originalBpm / hostBpm
    and publish the results as a fresh set. Requests that arrive during a pass collapse into
    exactly one further pass.

    The snapshot provider and the publisher are called on the worker thread only; the provider
    must return a view that stays valid while the message thread keeps editing (copies and shared
    references), and the publisher must hand the set to playback without rewriting anything a
    voice may still read.
*/
class StretchThread : public juce::Thread
{
public:
    using SnapshotProvider = std::function<StretchSnapshot()>;
    using Publisher = std::function<void (StretchedBuffers&&)>;

    StretchThread (SnapshotProvider provider, Publisher publisher);
    /** Stops the worker (waits at most 5000 ms for a running pass). */
    ~StretchThread() override;

    /** Message thread: ask for a pass at `hostBpm`. Cheap; never waits. */
    void requestStretch (double hostBpm) noexcept;

    /** Message thread: asks the worker to exit and waits up to `timeoutMs` for it. */
    bool shutdown (int timeoutMs = 5000);

    /** One pass at `hostBpm` on the calling thread (the worker calls it; tests may too). */
    void stretchAll (double hostBpm, const WsolaSettings& settings);

    /** Any thread: the tempo of the newest request, and how many passes have been published. */
    double getTargetBpm() const noexcept { return targetBpm.load(); }
    int getPassCount() const noexcept { return passCount.load(); }

    void run() override;

private:
    SnapshotProvider takeSnapshot;
    Publisher publish;
    std::atomic<double> targetBpm { 120.0 };
    std::atomic<int> passCount { 0 };
    juce::WaitableEvent wake; // auto-reset
    const WsolaSettings passSettings {};
    const std::vector<float> window; // the Hann window, computed once per thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchThread)
};
} // namespace qora
