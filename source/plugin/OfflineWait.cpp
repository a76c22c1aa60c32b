/*
 * Polls the registered pending tests on the render thread, calling each pending kind's nudge
 * between 1 ms sleeps, until none is pending or the limit has passed. Kinds still pending then are
 * marked given up and skipped by later calls until one finds them ready; each such ending is
 * counted and logged once.
 */
#include "OfflineWait.h"

#include <spdlog/spdlog.h>

#include <thread>

namespace qora
{
namespace
{
    /** Any exception from a test or nudge counts as "nothing to wait for": the block must render. */
    bool isPending (const std::function<bool()>& pending) noexcept
    {
        try
        {
            return pending();
        }
        catch (...)
        {
            return false;
        }
    }
} // namespace

void OfflineWait::add (std::string name, std::function<bool()> pending, std::function<void()> nudge)
{
    works.push_back ({ std::move (name), std::move (pending), std::move (nudge), false });
}

bool OfflineWait::waitUntilReady()
{
    for (auto& w : works)
        if (w.givenUp && ! isPending (w.pending))
            w.givenUp = false;

    // One deadline for all kinds together: with the default 30 s limit, several slow kinds share
    // those 30 s.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        bool any = false;
        for (auto& w : works)
        {
            if (w.givenUp || ! isPending (w.pending))
                continue;
            any = true;
            if (w.nudge)
            {
                try
                {
                    w.nudge();
                }
                catch (...)
                {
                }
            }
        }
        if (! any)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Tests run again here, so a kind that finished after the last poll is neither given up nor
    // named.
    std::string missing;
    for (auto& w : works)
    {
        if (w.givenUp || ! isPending (w.pending))
            continue;
        w.givenUp = true;
        missing += (missing.empty() ? "" : ", ") + w.name;
    }
    if (missing.empty())
        return true; // it all ended just now
    ++timeouts;
    spdlog::error ("QoraPlugin: offline render went on after waiting {:.1f} s for {} (this block sounds as it would live)",
                   std::chrono::duration<double> (limit).count(), missing);
    return false;
}
} // namespace qora
