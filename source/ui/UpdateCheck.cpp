/*
 * Runs the user-started check for a newer release. endpoint() picks and validates the server
 * address, and fetch() makes one GET of the version path while a RequestWatchdog cancels the
 * stream on a time limit or a raised cancel flag. fetch() sorts the outcome into an UpdateAnswer
 * that is unreachable, unusable or answered. describe() turns that answer into message box text
 * and buttons, and present() shows the box and opens the download address when asked.
 * UpdateChecks::start() runs the source on a BackgroundTasks thread and posts the answer to the
 * message thread, where the shared open flag decides whether the box still appears.
 */
#include "UpdateCheck.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/shared/UpdateAnswerText.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace qora
{
namespace
{
    // Caps only the connect step; RequestWatchdog enforces totalTimeLimitMs over connect and read
    // together, and fetch falls back to it for a limit of zero or less.
    constexpr int connectionTimeoutMs = 6000;
    constexpr int totalTimeLimitMs = 15000; // connection and transfer together
    // Appended to an endpoint that validEndpoint has stripped of trailing slashes, so the URL gets
    // exactly one slash at the join.
    constexpr const char* versionPath = "/morva/version.json";
    constexpr const char* downloadPath = "/morva/";

    /** Reads a token the way C's atoi does: blanks, a sign, then the leading digits (values
        beyond the int range are held at its ends instead of overflowing). */
    long long tokenValue (const juce::String& token)
    {
        // With no end pointer the trailing text is ignored, so "5rc1" reads 5 and "rc" reads 0; an
        // out-of-range value comes back at the long long limit and is then clamped.
        const long long v = std::strtoll (token.toRawUTF8(), nullptr, 10);
        // Clamping to int keeps x - y in compareVersions well inside long long, so the subtraction
        // there cannot overflow.
        return juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
    }

    // Drops one lower-case "v" and splits on dots, so "v1.0.5" gives the tokens "1", "0", "5".
    juce::StringArray versionTokens (juce::String v)
    {
        if (v.startsWith ("v"))
            v = v.substring (1);
        juce::StringArray tokens;
        // An empty remainder gives no tokens, and compareVersions then reads every position as 0,
        // so "v" compares equal to "0.0".
        if (v.isNotEmpty())
            tokens.addTokens (v, ".", "");
        return tokens;
    }

    bool hasHttpScheme (const juce::String& s)
    {
        return s.startsWithIgnoreCase ("http://") || s.startsWithIgnoreCase ("https://");
    }

    /** Printable ASCII that a URL may hold and that stays literal inside the double quotes the
        system's browser launcher puts around it (no quote, dollar, backtick or backslash). */
    bool isPlainUrlText (const juce::String& s)
    {
        for (auto c : s)
        {
            // Rejects control characters, the space, DEL and everything outside ASCII; the loop
            // walks the string's characters, not its bytes.
            if (c <= 0x20 || c >= 0x7f)
                return false;
            if (juce::String ("\"$`\\<>{}|^").containsChar (c))
                return false;
        }
        return true;
    }

    bool isHostText (const juce::String& host)
    {
        // Letters, digits, dots and dashes only, so userinfo, paths, queries and bracketed
        // addresses all fail; "example.org" passes, while "-x" and ".x" fail.
        return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
               && ! host.startsWith (".") && ! host.startsWith ("-");
    }

    /**
        Cuts a request off from a second thread: when `limitMs` has passed or `cancel` is raised,
        the stream is cancelled, which ends a blocking connect or read at once. Ends (and joins
        its thread) when destroyed.
    */
    class RequestWatchdog
    {
    public:
        // The thread is the last member, so it starts only after mutex, wake, done, fired and
        // deadline are initialised; it must stay declared last.
        RequestWatchdog (juce::WebInputStream& s, int limitMs, const std::atomic<bool>* cancelFlag)
            : stream (s), cancel (cancelFlag),
              deadline (std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs)),
              thread ([this] { watch(); })
        {
        }

        // done is set under the lock, so watch() cannot miss it between checking it and waiting;
        // the join also keeps watch() from outliving the stream reference.
        ~RequestWatchdog()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                done = true;
            }
            wake.notify_all();
            thread.join();
        }

        // Reads fired under the same mutex that watch() holds when it sets it.
        bool cutOff() const
        {
            std::lock_guard<std::mutex> lock (mutex);
            return fired;
        }

    private:
        // Waking every 20 ms as well as on notify is what notices the cancel flag, which is raised
        // elsewhere without notifying; a raised flag is seen within about 20 ms. watch() returns
        // after firing, so stream.cancel() runs at most once.
        void watch()
        {
            std::unique_lock<std::mutex> lock (mutex);
            while (! done)
            {
                const bool cancelled = cancel != nullptr && cancel->load();
                if (cancelled || std::chrono::steady_clock::now() >= deadline)
                {
                    fired = true;
                    stream.cancel();
                    return;
                }
                // wait_for releases the mutex while waiting, which lets cutOff() and the
                // destructor take it.
                wake.wait_for (lock, std::chrono::milliseconds (20));
            }
        }

        juce::WebInputStream& stream;
        // May be null, in which case only the deadline can cut the request off.
        const std::atomic<bool>* const cancel;
        const std::chrono::steady_clock::time_point deadline;
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        bool fired = false;
        std::thread thread;
    };
} // namespace

// Compares token by token and reads a missing token as 0: "1.0" equals "1.0.0", "1.10" is newer
// than "1.9", and "v1.0.6" against "v1.0.5" gives 1. The difference is clamped to a range
// symmetric around zero, because two ints can differ by more than an int holds.
int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto ta = versionTokens (a);
    const auto tb = versionTokens (b);
    const int count = juce::jmax (ta.size(), tb.size());
    for (int i = 0; i < count; ++i)
    {
        const long long x = i < ta.size() ? tokenValue (ta[i]) : 0;
        const long long y = i < tb.size() ? tokenValue (tb[i]) : 0;
        if (x != y)
            return (int) juce::jlimit<long long> (-std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), x - y);
    }
    return 0;
}

namespace UpdateCheck
{
    juce::String currentVersion() { return "v" + juce::String (MORVA_VERSION_STRING); }

    juce::String userAgent() { return "QORA-MORVA " + juce::String (MORVA_VERSION_STRING); }

    juce::String validEndpoint (const juce::String& candidate)
    {
        auto text = candidate.trim();
        while (text.endsWith ("/"))
            text = text.dropLastCharacters (1);
        if (! hasHttpScheme (text))
            return {};

        const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        const auto rest = text.fromFirstOccurrenceOf ("://", false, false);
        const auto host = rest.upToFirstOccurrenceOf (":", false, false);
        if (! isHostText (host))
            return {};

        if (rest.containsChar (':'))
        {
            const auto port = rest.fromFirstOccurrenceOf (":", false, false);
            // The length cap comes before getIntValue; the port text is returned as given, so
            // "0080" stays "0080".
            if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
                || port.getIntValue() < 1 || port.getIntValue() > 65535)
                return {};
            return scheme + "://" + host + ":" + port;
        }
        return scheme + "://" + host;
    }

    juce::String endpoint()
    {
        // The build default is validated too and becomes empty if it does not pass.
        const auto fallback = validEndpoint (MORVA_UPDATE_ENDPOINT_DEFAULT);
        const auto* fromEnvironment = std::getenv ("MORVA_UPDATE_ENDPOINT");
        // An unset or empty variable falls back silently; only a non-empty, invalid value is
        // logged.
        if (fromEnvironment == nullptr || *fromEnvironment == 0)
            return fallback;

        const auto chosen = validEndpoint (juce::String::fromUTF8 (fromEnvironment));
        if (chosen.isEmpty())
        {
            spdlog::warn ("UpdateCheck: ignoring MORVA_UPDATE_ENDPOINT '{}' (expected http(s)://host[:port])",
                          fromEnvironment);
            return fallback;
        }
        return chosen;
    }

    juce::String defaultDownloadPage (const juce::String& ep) { return ep + downloadPath; }

    juce::String downloadAddress (const juce::String& win, const juce::String& ep)
    {
        const auto address = win.trim();
        if (hasHttpScheme (address) && isPlainUrlText (address))
        {
            const auto host = address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
            if (host.isNotEmpty())
                return address;
        }
        // An empty address falls back without a warning.
        if (address.isNotEmpty())
            spdlog::warn ("UpdateCheck: the server's download address is not a plain http(s) URL; offering the download page");
        return defaultDownloadPage (ep);
    }

    UpdateAnswer fetch (const juce::String& ep, const std::atomic<bool>* cancel, int timeLimitMs)
    {
        UpdateAnswer answer;
        const juce::URL url (ep + versionPath);
        const auto where = url.toString (false).toStdString();
        if (timeLimitMs <= 0)
            timeLimitMs = totalTimeLimitMs;

        // The second argument false makes this a GET.
        juce::WebInputStream stream (url, false);
        stream.withExtraHeaders ("User-Agent: " + userAgent());
        stream.withConnectionTimeout (connectionTimeoutMs);
        stream.withNumRedirectsToFollow (5);

        std::string body;
        bool complete = false, tooLarge = false, reached = false;
        bool cutOff = false;
        {
            RequestWatchdog watchdog (stream, timeLimitMs, cancel);
            // Some transports hand back a stream even when nothing answered; no HTTP status means
            // no server was reached (refused, unknown host, timed out).
            reached = stream.connect (nullptr) && ! stream.isError() && stream.getStatusCode() > 0;
            char chunk[4096];
            // A cut-off is checked between reads; a read that is already blocking is ended by
            // stream.cancel() itself.
            while (reached && ! watchdog.cutOff())
            {
                const int got = stream.read (chunk, (int) sizeof (chunk));
                if (got <= 0)
                {
                    // Reaching the end counts as complete only when the stream reports it is
                    // exhausted and has no error; a read ended by cancel does not.
                    complete = stream.isExhausted() && ! stream.isError();
                    break;
                }
                // Checked before appending, so body never exceeds maxUpdateAnswerBytes.
                if ((int64_t) (body.size() + (size_t) got) > safeRead::maxUpdateAnswerBytes)
                {
                    tooLarge = true;
                    break;
                }
                body.append (chunk, (size_t) got);
            }
            cutOff = watchdog.cutOff();
        }

        // Cancellation takes priority only while the flag is still raised; a plain deadline
        // cut-off falls through to the cases below.
        if (cutOff && cancel != nullptr && cancel->load())
        {
            spdlog::info ("UpdateCheck: check of {} cancelled", where);
            return answer; // unreachable; nobody shows it
        }
        if (! reached)
        {
            // With no server reached, a fired watchdog means the time limit ran out during the
            // connect.
            if (cutOff)
                spdlog::warn ("UpdateCheck: no answer from {} within {} ms", where, timeLimitMs);
            else
                spdlog::warn ("UpdateCheck: cannot reach {}", where);
            answer.kind = UpdateAnswer::Kind::unreachable;
            return answer;
        }
        // A reply that was cut off, too long or ended with an error is unusable, even if part of
        // it arrived.
        if (cutOff || tooLarge || ! complete)
        {
            if (tooLarge)
                spdlog::warn ("UpdateCheck: the answer from {} is larger than {} bytes", where, safeRead::maxUpdateAnswerBytes);
            else
                spdlog::warn ("UpdateCheck: the answer from {} did not complete within {} ms", where, timeLimitMs);
            answer.kind = UpdateAnswer::Kind::unusable;
            return answer;
        }

        const auto fields = updateAnswer::parse (body);
        if (! fields.has_value())
        {
            spdlog::warn ("UpdateCheck: the answer from {} is not a JSON object", where);
            answer.kind = UpdateAnswer::Kind::unusable;
            return answer;
        }

        answer.kind = UpdateAnswer::Kind::answered;
        answer.latest = juce::String::fromUTF8 (fields->version.c_str());
        answer.address = downloadAddress (juce::String::fromUTF8 (fields->win.c_str()), ep);
        // Positive means the server's version is newer than the running one.
        answer.comparison = compareVersions (answer.latest, currentVersion());
        return answer;
    }

    UpdateMessage describe (const UpdateAnswer& answer)
    {
        using Icon = juce::MessageBoxIconType;
        switch (answer.kind)
        {
            case UpdateAnswer::Kind::unreachable:
                return { Icon::WarningIcon, "Update check",
                         "Kan de update-server niet bereiken.\nControleer je internetverbinding en probeer opnieuw.", { "OK" } };
            case UpdateAnswer::Kind::unusable:
                return { Icon::WarningIcon, "Update check", "De update-server gaf geen bruikbaar antwoord.", { "OK" } };
            case UpdateAnswer::Kind::answered:
                break;
        }
        // Only an answered check that found a newer version gets two buttons; an equal or older
        // server version reads as up to date.
        if (answer.comparison > 0)
            return { Icon::InfoIcon, "Nieuwe versie beschikbaar",
                     "Huidig: " + currentVersion() + "\nNieuw:  " + answer.latest + "\n\nWil je de installer nu downloaden?",
                     { "Download", "Later" } };
        return { Icon::InfoIcon, "Up to date", "MORVA " + currentVersion() + " is de nieuwste versie.", { "OK" } };
    }

    void present (const UpdateAnswer& answer)
    {
        const auto m = describe (answer);
        auto options = juce::MessageBoxOptions().withIconType (m.icon).withTitle (m.title).withMessage (m.message);
        for (const auto& button : m.buttons)
            options = options.withButton (button);

        // The button count stands for the newer-version case, because describe() gives two buttons
        // only there; a change to describe() must keep that true.
        const bool offersDownload = m.buttons.size() == 2;
        // The address is copied into the callback, because the answer can be gone before the box
        // closes.
        juce::AlertWindow::showAsync (options, [offersDownload, address = answer.address] (int result) {
            if (offersDownload && result == 1) // "Download"; "Later" and closing the box give 0
                juce::URL (address).launchInDefaultBrowser();
        });
    }

} // namespace UpdateCheck

// A null source is replaced by a call to fetch with its default time limit.
UpdateChecks::UpdateChecks (Source s)
    : source (s != nullptr ? std::move (s)
                           : Source ([] (const juce::String& ep, const std::atomic<bool>* cancel) { return UpdateCheck::fetch (ep, cancel); }))
{
}

UpdateChecks::~UpdateChecks()
{
    // Cleared first, so that any present() already queued through callAsync finds false and shows
    // nothing; only then are the threads cancelled and joined.
    open->store (false);
    threads.cancelAndJoin();
}

void UpdateChecks::start()
{
    // Resolved on the calling thread, so the environment is read here and the worker gets only the
    // finished address.
    const auto ep = UpdateCheck::endpoint();
    // The worker captures copies of source and the shared open flag, not this, because the posted
    // callback can run after UpdateChecks is gone.
    const bool launched = threads.launch ([ep, source = source, open = open] {
        const auto* cancel = BackgroundTasks::currentCancelFlag();
        const auto answer = source (ep, cancel);
        // A cancelled check posts nothing; a null flag counts as never raised.
        if (cancel == nullptr || ! cancel->load())
            juce::MessageManager::callAsync ([answer, open] {
                if (open->load())
                    UpdateCheck::present (answer);
            });
    });
    if (! launched)
    {
        spdlog::error ("UpdateCheck: cannot start the check's thread");
        // A default UpdateAnswer is unreachable, so the user sees the cannot-reach box.
        UpdateCheck::present (UpdateAnswer {});
    }
}
} // namespace qora
