#include "StretchThread.h"

#include <spdlog/spdlog.h>

namespace qora
{
StretchThread::StretchThread (SnapshotProvider provider, Publisher publisher)
    : juce::Thread ("qora-stretch"),
      takeSnapshot (std::move (provider)),
      publish (std::move (publisher)),
      window (makeHannWindow (WsolaSettings {}.frameSize))
{
}

StretchThread::~StretchThread() { shutdown (5000); }

void StretchThread::requestStretch (double hostBpm) noexcept
{
    targetBpm.store (hostBpm);
    wake.signal();
}

bool StretchThread::shutdown (int timeoutMs)
{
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
        wake.wait (-1);
        if (threadShouldExit())
            break;
        const double bpm = targetBpm.load();
        if (bpm > 0.0)
            stretchAll (bpm, passSettings);
    }
}

void StretchThread::stretchAll (double hostBpm, const WsolaSettings& settings)
{
    try
    {
        const auto snapshot = takeSnapshot != nullptr ? takeSnapshot() : StretchSnapshot {};
        const double factor = stretchFactor (snapshot.originalBpm, hostBpm);
        StretchedBuffers result;
        if (snapshot.sample != nullptr) // (wsola makes its own window for other frame sizes)
            result = stretchSlices (*snapshot.sample, snapshot.slices, factor, settings, window);
        if (publish != nullptr)
            publish (std::move (result));
        passCount.fetch_add (1);
    }
    catch (const std::exception& e)
    {
        spdlog::error ("StretchThread: stretch pass failed — {}", e.what());
    }
}
} // namespace qora
