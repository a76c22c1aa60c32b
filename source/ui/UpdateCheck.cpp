#include "UpdateCheck.h"

#include "engine/shared/BackgroundTasks.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <limits>

namespace qora
{
namespace
{
    constexpr int connectionTimeoutMs = 6000;
    constexpr const char* versionPath = "/morva/version.json";
    constexpr const char* downloadPath = "/morva/";

    /** Reads a token the way C's atoi does: blanks, a sign, then the leading digits (values
        beyond the int range are held at its ends instead of overflowing). */
    long long tokenValue (const juce::String& token)
    {
        const long long v = std::strtoll (token.toRawUTF8(), nullptr, 10);
        return juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
    }

    juce::StringArray versionTokens (juce::String v)
    {
        if (v.startsWith ("v"))
            v = v.substring (1);
        juce::StringArray tokens;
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
            if (c <= 0x20 || c >= 0x7f)
                return false;
            if (juce::String ("\"$`\\<>{}|^").containsChar (c))
                return false;
        }
        return true;
    }

    bool isHostText (const juce::String& host)
    {
        return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
               && ! host.startsWith (".") && ! host.startsWith ("-");
    }

    /** The checks' worker threads (plain detached threads: a self-deleting JUCE thread of this
        JUCE version can free itself while its starter still holds its lock). When the library
        goes away, this waits for running checks, so a worker never runs code that the host has
        unloaded; a check ends by itself within its time-outs. */
    struct CheckThreads
    {
        BackgroundTasks tasks;
        ~CheckThreads() { tasks.waitForAll (20000); }
    };
    CheckThreads checkThreads;
} // namespace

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
            if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
                || port.getIntValue() < 1 || port.getIntValue() > 65535)
                return {};
            return scheme + "://" + host + ":" + port;
        }
        return scheme + "://" + host;
    }

    juce::String endpoint()
    {
        const auto fallback = validEndpoint (MORVA_UPDATE_ENDPOINT_DEFAULT);
        const auto* fromEnvironment = std::getenv ("MORVA_UPDATE_ENDPOINT");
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
        if (address.isNotEmpty())
            spdlog::warn ("UpdateCheck: the server's download address is not a plain http(s) URL; offering the download page");
        return defaultDownloadPage (ep);
    }

    UpdateAnswer fetch (const juce::String& ep)
    {
        UpdateAnswer answer;
        const juce::URL url (ep + versionPath);
        int status = 0;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                 .withExtraHeaders ("User-Agent: " + userAgent())
                                 .withStatusCode (&status);

        // Some transports hand back a stream even when nothing answered; no HTTP status means
        // no server was reached (refused, unknown host, timed out).
        auto stream = url.createInputStream (options);
        if (stream == nullptr || status <= 0)
        {
            spdlog::warn ("UpdateCheck: cannot reach {}", url.toString (false).toStdString());
            answer.kind = UpdateAnswer::Kind::unreachable;
            return answer;
        }

        const auto body = stream->readEntireStreamAsString();
        juce::var parsed;
        const auto result = juce::JSON::parse (body, parsed);
        auto* object = parsed.getDynamicObject();
        if (result.failed() || object == nullptr)
        {
            spdlog::warn ("UpdateCheck: the answer from {} is not a JSON object", url.toString (false).toStdString());
            answer.kind = UpdateAnswer::Kind::unusable;
            return answer;
        }

        const auto stringMember = [object] (const char* key) {
            const auto& value = object->getProperty (key);
            return value.isString() ? value.toString() : juce::String();
        };

        answer.kind = UpdateAnswer::Kind::answered;
        answer.latest = stringMember ("version");
        answer.address = downloadAddress (stringMember ("win"), ep);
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

        const bool offersDownload = m.buttons.size() == 2;
        juce::AlertWindow::showAsync (options, [offersDownload, address = answer.address] (int result) {
            if (offersDownload && result == 1) // "Download"; "Later" and closing the box give 0
                juce::URL (address).launchInDefaultBrowser();
        });
    }

    void start()
    {
        const auto ep = endpoint();
        const bool launched = checkThreads.tasks.launch ([ep] {
            const auto answer = fetch (ep);
            juce::MessageManager::callAsync ([answer] { present (answer); });
        });
        if (! launched)
        {
            spdlog::error ("UpdateCheck: cannot start the check's thread");
            present (UpdateAnswer {});
        }
    }

    int checksRunning() { return checkThreads.tasks.running(); }
} // namespace UpdateCheck
} // namespace qora
