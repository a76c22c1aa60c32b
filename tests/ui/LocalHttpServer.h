#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace qora::uitest
{
/**
    A tiny HTTP server on 127.0.0.1 (a free port) for tests of the update check. It answers every
    request with one canned response, or accepts and never answers, or waits until released, or
    sends an answer that never ends.
*/
class LocalHttpServer : private juce::Thread
{
public:
    enum class Mode
    {
        answer,       // "HTTP/1.1 <status>" with `body`
        neverAnswer,  // accept, read the request, send nothing
        answerWhenReleased, // like answer, but only after release()
        endless      // headers without a length, then `body` again every 20 ms until the client goes
    };

    LocalHttpServer (Mode mode, juce::String body, int status = 200,
                     juce::String contentType = "application/json");
    ~LocalHttpServer() override;

    /** "http://127.0.0.1:<port>" (empty when the server could not listen). */
    juce::String endpoint() const;
    void release() { released.signal(); }
    /** How many requests arrived and the text of the last one. */
    int requests() const { return numRequests.load(); }
    juce::String lastRequest() const;

    /** A port on which nothing listens (taken from the system, then given back). */
    static int unusedPort();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    const Mode mode;
    const juce::String body, contentType;
    const int status;
    juce::StreamingSocket listener;
    juce::WaitableEvent released { true };
    std::atomic<int> numRequests { 0 };
    mutable std::mutex requestLock;
    juce::String request;
};
} // namespace qora::uitest
