#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qora
{
/**
    What a block rendered offline waits for before it renders. Offline (a bounce or an export:
    the host says that nobody listens live) the sound of a block must not depend on how fast
    background work ran: a stretch pass, sample loads, the factory content of a new instance, a
    slicer job whose result is not installed yet. In real time nothing here is called and the
    audio thread never waits.

    Each kind of work is added once, with a name, a test ("is some of it still pending?") and an
    optional nudge that moves it along from the waiting thread: ask the stretch worker for the
    pass this block needs, or install a finished slicer result when the waiting thread is the
    message thread itself (a host that renders from its message thread would otherwise wait for
    a timer that can never run). Everything else pending finishes on threads of its own.

    `waitUntilReady` polls until none is pending, at most `limit` in all. Past the limit the block
    renders as it would in real time, one log line names what was not ready, and later blocks no
    longer wait for those kinds until each has once been found ready again: a job that never ends
    costs one limit, not one per block.

    Threads: `add` and `setLimit` before the first block; `waitUntilReady` on the render thread.
*/
class OfflineWait
{
public:
    static constexpr std::chrono::milliseconds defaultLimit { 30000 };

    void add (std::string name, std::function<bool()> pending, std::function<void()> nudge = {});
    void setLimit (std::chrono::milliseconds newLimit) noexcept { limit = newLimit; }

    /** Waits as described above. True when nothing waited for is pending any more. */
    bool waitUntilReady();

    /** How many waits ended at the limit (tests, diagnostics). */
    int getTimeouts() const noexcept { return timeouts; }

private:
    struct Work
    {
        std::string name;
        std::function<bool()> pending;
        std::function<void()> nudge;
        bool givenUp = false;
    };

    std::vector<Work> works;
    std::chrono::milliseconds limit { defaultLimit };
    int timeouts = 0;
};
} // namespace qora
