#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qora::test
{
/** Message thread: delivers the messages waiting in the queue (timers, posted calls), `rounds`
    times over, as the message loop would; never waits for new ones. */
void pumpMessages (int rounds = 4);

/** Polls `condition` every 5 ms until it holds or `timeoutMs` went by, then answers it once
    more. `betweenPolls` (e.g. running the message loop) runs before each sleep. Nothing here
    asserts a time: the limit only stops a broken test from hanging. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000,
                     const std::function<void()>& betweenPolls = {})
{
    for (int waited = 0; waited < timeoutMs && ! condition(); waited += 5)
    {
        if (betweenPolls)
            betweenPolls();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}
} // namespace qora::test
