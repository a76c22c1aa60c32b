#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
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

/**
    What Linux reports of this process's thread named `name` (the name a juce::Thread gives
    itself): how many times it has gone to sleep of its own accord (waiting on an event, a
    timeout, a lock) and whether it sleeps now. `found` is false when no thread has that name.
    A worker's "nothing happened" is only worth checking once the worker has looked: these
    counts show that it has, without guessing a time.
*/
struct ThreadActivity
{
    bool found = false;
    long sleeps = 0;
    bool asleep = false;
};

inline ThreadActivity threadActivity (const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& task : fs::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream commFile (task.path() / "comm");
        std::string comm;
        std::getline (commFile, comm);
        if (comm != name)
            continue;
        ThreadActivity activity;
        activity.found = true;
        std::ifstream status (task.path() / "status");
        for (std::string line; std::getline (status, line);)
        {
            if (line.rfind ("State:", 0) == 0)
            {
                const auto letter = line.find_first_not_of (" \t", 6);
                activity.asleep = letter != std::string::npos && line[letter] == 'S';
            }
            else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                activity.sleeps = std::stol (line.substr (24));
        }
        return activity;
    }
    return {};
}

/**
    Waits until the thread named `name` has gone to sleep more than `sleepsBefore` times and
    sleeps on over two polls 5 ms apart without waking: it has run out of work. False when that
    does not happen within `timeoutMs` (or no thread has that name).
*/
inline bool waitUntilAsleep (const std::string& name, long sleepsBefore, int timeoutMs = 10000)
{
    ThreadActivity previous;
    return waitFor ([&] {
        const auto now = threadActivity (name);
        const bool settled = now.found && now.asleep && now.sleeps > sleepsBefore && previous.asleep
                             && now.sleeps == previous.sleeps;
        previous = now;
        return settled;
    }, timeoutMs);
}

/**
    A generous cap on one step that must end but cannot be polled (a destructor, a join): when
    the guard still lives `capMs` after it was made, the test program stops with a message
    naming `what`, so a hang fails the run instead of blocking it. Nothing here asserts a time.
*/
class HangGuard
{
public:
    HangGuard (std::string what, int capMs)
        : watcher ([this, what = std::move (what), capMs] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! ended.wait_for (lock, std::chrono::milliseconds (capMs), [this] { return done; }))
              {
                  std::fprintf (stderr, "%s did not end within %d ms\n", what.c_str(), capMs);
                  std::abort();
              }
          })
    {
    }

    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        ended.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watcher; // last: starts once the rest is in place
};
} // namespace qora::test
