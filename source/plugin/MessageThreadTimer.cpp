#include "MessageThreadTimer.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace qora
{
struct MessageThreadTimer::Impl : juce::Timer
{
    explicit Impl (std::function<void()> f) : callback (std::move (f)) {}
    ~Impl() override { stopTimer(); }

    void timerCallback() override
    {
        // Never waits: whoever holds the guard is stopping the timer.
        std::unique_lock<std::mutex> lock (guard, std::try_to_lock);
        if (lock.owns_lock() && ! stopped)
        {
            calling = true;
            callback();
            calling = false;
        }
    }

    const std::function<void()> callback;
    std::mutex guard;
    bool stopped = false; // under guard
    bool calling = false; // message thread only: the callback runs (and holds the guard)
};

MessageThreadTimer::MessageThreadTimer (std::function<void()> callback)
    : impl (std::make_shared<Impl> (std::move (callback))), running (impl.get())
{
}

MessageThreadTimer::~MessageThreadTimer() { stop(); }

void MessageThreadTimer::start (int intervalMs)
{
    if (impl == nullptr)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread() && impl->calling)
    {
        impl->startTimer (intervalMs); // from inside the callback, which holds the guard
        return;
    }
    const std::lock_guard<std::mutex> lock (impl->guard);
    if (! impl->stopped)
        impl->startTimer (intervalMs);
}

void MessageThreadTimer::stop()
{
    auto owned = std::move (impl);
    if (owned == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (owned->guard); // waits for a running call
        owned->stopped = true;
        owned->stopTimer();
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
        return; // no call in flight here: `owned` is the last reference
    // JUCE may have picked this timer already; its call reaches an object that still exists
    // and sees `stopped`. The last reference goes with a message handled on the message thread.
    // If it cannot be posted, the lambda is destroyed here and the timer with it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([owned] {});
}

void MessageThreadTimer::pause()
{
    // The callback holds the guard: a `stop` meanwhile waits for it and then stops the timer anyway.
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    running->stopTimer();
}

bool onPrivatePluginMessageThread()
{
    // JUCE's own message thread in a plug-in is a juce::Thread; a host's thread is not.
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == "JUCE Plugin Message Thread";
}
} // namespace qora
