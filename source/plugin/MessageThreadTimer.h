#pragma once

#include <functional>
#include <memory>

namespace qora
{
/**
    A timer for objects a host may destroy from a thread other than the message thread.

    Inside a plug-in on Linux, JUCE runs its message thread (and with it every timer callback)
    on a thread of its own until a host hands it a run loop, while the host creates and destroys
    instances from its own thread. A plain `juce::Timer` stopped there can still be called once
    more: JUCE picks the timer, lets go of its lock and only then calls it. This one never calls
    its callback after `stop()` has returned, `stop()` waits for a call already running (the
    callback itself never waits), and the `juce::Timer` underneath is deleted on the message
    thread, where no call can be in flight.
*/
class MessageThreadTimer
{
public:
    explicit MessageThreadTimer (std::function<void()> callback);
    ~MessageThreadTimer();

    /** Any thread, also inside the callback: (re)starts with this period. Does nothing once stopped. */
    void start (int intervalMs);
    /** Any thread: see above. Later calls do nothing. */
    void stop();
    /** Inside the callback only: no further calls until the next `start`. */
    void pause();

    MessageThreadTimer (const MessageThreadTimer&) = delete;
    MessageThreadTimer& operator= (const MessageThreadTimer&) = delete;

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
    /** The same object: alive while its callback runs, also when `stop` let go of `impl` meanwhile. */
    Impl* const running;
};

/**
    True when the message thread is one JUCE started for itself inside a plug-in (no host run
    loop): a host's controller must not be called from it, since the host calls the controller
    from its own thread at the same time. False on a host's or an application's own thread.
    Call on the message thread.
*/
bool onPrivatePluginMessageThread();
} // namespace qora
