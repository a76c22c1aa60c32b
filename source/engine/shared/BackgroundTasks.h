#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qora
{
/**
    Short-lived worker threads (sample loads into pads, slice renders, update checks) that their
    owner cancels and joins before the objects they touch are destroyed: the processor does so in
    its destructor, so a load still running when the plug-in closes never reaches a destroyed kit.

    Cancelling raises a flag that a running task polls through `currentTaskCancelled()` (the
    audio decoders do so between blocks); `cancelAndJoin` then waits, without a time limit, until
    every thread has ended, and refuses later launches.

    Threads: `launch`, `waitForAll`, `cancelAndJoin` and the destructor on the owner's threads
    (never the audio thread, never inside one of its own tasks); the tasks run on their own threads.
*/
class BackgroundTasks
{
public:
    BackgroundTasks() = default;
    ~BackgroundTasks() { cancelAndJoin(); }

    /**
        Runs `task` on a new thread. False (and nothing runs) when no thread started or the tasks
        were cancelled. (std::thread rather than juce::Thread::launch: a self-deleting JUCE thread
        of this JUCE version can finish and free itself while startThread still holds its lock.)
    */
    bool launch (std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        if (state->cancelled.load())
            return false;
        reapFinishedLocked();
        auto done = std::make_shared<std::atomic<bool>> (false);
        try
        {
            workers.push_back ({ std::thread ([s = state, done, t = std::move (task)]() mutable {
                                     currentFlag() = &s->cancelled;
                                     try
                                     {
                                         t();
                                     }
                                     catch (...)
                                     {
                                     }
                                     t = nullptr; // what the task holds goes before we count it done
                                     currentFlag() = nullptr;
                                     std::lock_guard<std::mutex> l (s->mutex);
                                     --s->running;
                                     done->store (true);
                                     s->finished.notify_all();
                                 }),
                                 done });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        ++state->running;
        return true;
    }

    /** Waits until every launched task has finished, at most `timeoutMs`. True when none runs. */
    bool waitForAll (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        return state->finished.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                         [this] { return state->running == 0; });
    }

    /**
        Waits, without a time limit and without cancelling, until every launched task has
        finished; what the tasks wrote is then visible to the caller. Any number of threads may
        wait at once.
    */
    void waitForAll()
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        state->finished.wait (lock, [this] { return state->running == 0; });
    }

    /** Raises the cancel flag, then joins every thread (no time limit). Later launches fail. */
    void cancelAndJoin()
    {
        std::list<Worker> toJoin;
        {
            std::lock_guard<std::mutex> lock (state->mutex);
            state->cancelled.store (true);
            toJoin.swap (workers);
        }
        for (auto& w : toJoin)
            if (w.thread.joinable())
                w.thread.join();
    }

    int running() const
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        return state->running;
    }

    bool isCancelled() const noexcept { return state->cancelled.load(); }

    /** Inside a task: the cancel flag of the tasks object running it; nullptr on other threads. */
    static const std::atomic<bool>* currentCancelFlag() noexcept { return currentFlag(); }
    /** Inside a task: true once its owner has cancelled; false on other threads. */
    static bool currentTaskCancelled() noexcept
    {
        const auto* flag = currentFlag();
        return flag != nullptr && flag->load (std::memory_order_relaxed);
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        int running = 0;
        std::atomic<bool> cancelled { false };
    };
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    static const std::atomic<bool>*& currentFlag() noexcept
    {
        static thread_local const std::atomic<bool>* flag = nullptr;
        return flag;
    }

    /** Joins threads whose task has ended (their join returns at once). Under the lock. */
    void reapFinishedLocked()
    {
        for (auto it = workers.begin(); it != workers.end();)
        {
            if (it->done->load())
            {
                it->thread.join();
                it = workers.erase (it);
            }
            else
                ++it;
        }
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    std::list<Worker> workers;

    JUCE_DECLARE_NON_COPYABLE (BackgroundTasks)
};
} // namespace qora
