// The processor's timers when a host stops them, or destroys the processor, from its own thread
// while the message thread runs their callbacks; and what the host-parameter sync does on the
// message thread JUCE starts for itself inside a plug-in.

#include "plugin/MessageThreadTimer.h"
#include "plugin/QoraPlugin.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
void runMessages() { qora::test::pumpMessages (1); }

/** Counts the processor's "parameter changed" calls (what JUCE's wrappers pass on to a host). */
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::atomic<int> changes { 0 };
};
} // namespace

// Each round stops (or destroys) a busy timer from another thread while the message loop runs:
// stop() returns only once a running call has ended, and no call follows it.
TEST (MessageThreadTimer, StoppedOrDestroyedFromAnotherThreadEndsItsCalls)
{
    for (const bool destroy : { false, true })
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> inCall { false };
        auto timer = std::make_unique<qora::MessageThreadTimer> ([&] {
            inCall = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
            ++calls;
            inCall = false;
        });
        timer->start (1);

        std::atomic<bool> done { false };
        std::atomic<bool> callRunningAfterStop { false };
        int callsAtStop = -1;
        std::thread host ([&] {
            while (calls.load() < 5)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (destroy)
                timer.reset();
            else
                timer->stop();
            callRunningAfterStop = inCall.load();
            callsAtStop = calls.load();
            done = true;
        });
        ASSERT_TRUE (qora::test::waitFor ([&] { return done.load(); }, 20000, runMessages)) << destroy;
        host.join();
        // The message loop goes on a while: a timer JUCE had picked already must stay silent
        // (and, destroyed, be deleted here without a fault).
        for (int i = 0; i < 20; ++i)
        {
            runMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_FALSE (callRunningAfterStop.load()) << destroy;
        EXPECT_EQ (calls.load(), callsAtStop) << destroy;
        EXPECT_GE (callsAtStop, 5) << destroy;
        if (timer != nullptr)
        {
            timer->start (1); // a stopped timer stays stopped
            for (int i = 0; i < 10; ++i)
            {
                runMessages();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            EXPECT_EQ (calls.load(), callsAtStop);
        }
    }
}

// A callback may pause its own timer (no calls until the next start) and restart it, without
// waiting on itself.
TEST (MessageThreadTimer, TheCallbackPausesAndRestartsItsOwnTimer)
{
    std::atomic<int> calls { 0 };
    std::unique_ptr<qora::MessageThreadTimer> timer;
    timer = std::make_unique<qora::MessageThreadTimer> ([&] {
        if (++calls == 1)
            timer->start (1); // from inside: must not wait for the call that is running
        else
            timer->pause();
    });
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
        {
            runMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    };
    for (const int round : { 1, 2 }) // a paused timer starts again
    {
        calls = 0;
        timer->start (1);
        ASSERT_TRUE (qora::test::waitFor ([&] { return calls.load() >= 2; }, 5000, runMessages)) << round;
        settle();
        EXPECT_EQ (calls.load(), 2) << round; // paused by its second call
    }
}

// On JUCE's own plug-in message thread the host's controller is not told of a model edit (the
// host may be calling it from its thread at that moment); the first sync on a thread of the
// host's own tells it, once.
TEST (MessageThreadTimer, ModelEditsReachTheHostOnlyFromItsOwnThread)
{
    qora::QoraPlugin p;
    HostSide host;
    p.addListener (&host);

    auto pad = p.drumEngine.kit.getPad (0).getParams();
    pad.volume = 0.3f;
    p.drumEngine.kit.getPad (0).setParams (pad);

    struct PrivateMessageThread : juce::Thread
    {
        explicit PrivateMessageThread (qora::QoraPlugin& processor) : juce::Thread ("JUCE Plugin Message Thread"), p (processor) {}
        void run() override
        {
            onPrivate = qora::onPrivatePluginMessageThread();
            p.hostParameters.syncWithModel();
        }
        qora::QoraPlugin& p;
        bool onPrivate = false;
    } privateThread (p);
    privateThread.startThread();
    ASSERT_TRUE (privateThread.waitForThreadToExit (10000));
    EXPECT_TRUE (privateThread.onPrivate);
    EXPECT_EQ (host.changes.load(), 0);

    EXPECT_FALSE (qora::onPrivatePluginMessageThread());
    p.hostParameters.syncWithModel();
    EXPECT_EQ (host.changes.load(), 1);
    p.hostParameters.syncWithModel();
    EXPECT_EQ (host.changes.load(), 1);
    p.removeListener (&host);
}
