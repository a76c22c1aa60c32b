#include "LocalHttpServer.h"

#include <csignal>
#include <memory>

namespace qora::uitest
{
LocalHttpServer::LocalHttpServer (Mode m, juce::String b, int s, juce::String type)
    : juce::Thread ("local http server"), mode (m), body (std::move (b)), contentType (std::move (type)), status (s)
{
    std::signal (SIGPIPE, SIG_IGN); // a client that hangs up must not end the test program
    if (listener.createListener (0, "127.0.0.1"))
        startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    // Signalling released as well wakes a serve() held in answerWhenReleased at once, instead of
    // at its next 50 ms poll.
    signalThreadShouldExit();
    released.signal();
    stopThread (5000);
    listener.close();
}

juce::String LocalHttpServer::endpoint() const
{
    // A port of 0 or less means the constructor failed to listen, so no URL is given.
    return listener.getBoundPort() > 0 ? "http://127.0.0.1:" + juce::String (listener.getBoundPort()) : juce::String();
}

juce::String LocalHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock (requestLock);
    return request;
}

// Listens on a system-chosen port and closes it again, so the returned port has nothing behind it.
// If even the probe cannot listen, it returns 1.
int LocalHttpServer::unusedPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 1;
    const int port = probe.getBoundPort();
    probe.close();
    return port;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        // A result of 0 (timeout) or −1 loops back, so the exit flag is checked at least every 50
        // ms.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection != nullptr)
            serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    juce::MemoryBlock received;
    char buffer[2048];
    // Only the headers are read: the loop stops at the first blank line and never waits for a
    // request body.
    while (! threadShouldExit() && ! received.toString().contains ("\r\n\r\n"))
    {
        const int ready = connection.waitUntilReady (true, 50);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        const int n = connection.read (buffer, (int) sizeof (buffer), false);
        // A read of 0 or less means the client closed or failed. The request is then dropped
        // without being recorded or counted.
        if (n <= 0)
            return;
        received.append (buffer, (size_t) n);
    }

    {
        std::lock_guard<std::mutex> lock (requestLock);
        // The test thread reads request through lastRequest(), so the write must hold the same
        // lock.
        request = received.toString();
    }
    ++numRequests;

    if (mode == Mode::neverAnswer)
    {
        // Hold the connection open and silent until the client gives up or the test ends.
        while (! threadShouldExit())
        {
            const int ready = connection.waitUntilReady (true, 50);
            // Leaves only when the client closes (readable but no bytes) or the socket fails.
            // Anything the client sends is read and discarded.
            if (ready < 0 || (ready == 1 && connection.read (buffer, (int) sizeof (buffer), false) <= 0))
                return;
        }
        return;
    }

    if (mode == Mode::endless)
    {
        // With no Content-Length and Connection: close, the client cannot tell where the body
        // ends. The body is resent every 20 ms until a write fails or the thread must exit.
        const juce::String head = "HTTP/1.1 " + juce::String (status) + " Status\r\nContent-Type: " + contentType
                                  + "\r\nConnection: close\r\n\r\n";
        connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
        while (! threadShouldExit())
        {
            if (connection.write (body.toRawUTF8(), (int) body.getNumBytesAsUTF8()) < 0)
                return;
            wait (20);
        }
        return;
    }

    if (mode == Mode::answerWhenReleased)
        while (! threadShouldExit() && ! released.wait (50)) {}

    const auto bytes = body.toRawUTF8();
    const auto size = (int) body.getNumBytesAsUTF8();
    // The reason phrase is always "Status" whatever the code. Content-Length is the UTF-8 byte
    // count, not the character count.
    const juce::String head = "HTTP/1.1 " + juce::String (status) + " Status\r\nContent-Type: " + contentType
                              + "\r\nContent-Length: " + juce::String (size) + "\r\nConnection: close\r\n\r\n";
    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
    // An empty body sends the headers alone, with Content-Length 0.
    if (size > 0)
        connection.write (bytes, size);
}
} // namespace qora::uitest
