#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qora
{
/**
    Short-lived detached worker threads (sample loads into pads) that their owner can wait for
    before the objects they touch are destroyed: the processor waits in its destructor, so a
    load still running when the plug-in closes never reaches a destroyed kit.

    Threads: `launch`, `waitForAll` and the destructor on the owner's threads (never the audio
    thread); the tasks run on their own threads.
*/
class BackgroundTasks
{
public:
    BackgroundTasks() = default;
    ~BackgroundTasks() { waitForAll (10000); }

    /**
        Runs `task` on a new detached thread. False (and nothing runs) when no thread started.
        (std::thread rather than juce::Thread::launch: a self-deleting JUCE thread of this JUCE
        version can finish and free itself while startThread still holds its lock.)
    */
    bool launch (std::function<void()> task)
    {
        auto s = state;
        {
            std::lock_guard<std::mutex> lock (s->mutex);
            ++s->running;
        }
        try
        {
            std::thread ([s, t = std::move (task)] {
                try
                {
                    t();
                }
                catch (...)
                {
                }
                std::lock_guard<std::mutex> lock (s->mutex);
                --s->running;
                s->finished.notify_all();
            }).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            std::lock_guard<std::mutex> lock (s->mutex);
            --s->running;
            return false;
        }
    }

    /** Waits until every launched task has finished, at most `timeoutMs`. True when none runs. */
    bool waitForAll (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        return state->finished.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                         [this] { return state->running == 0; });
    }

    int running() const
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        return state->running;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        int running = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    JUCE_DECLARE_NON_COPYABLE (BackgroundTasks)
};
} // namespace qora
