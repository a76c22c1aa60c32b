/*
 * Checks the parts of the update check that need no server or window: version comparison, the
 * build's version and user agent, which endpoints and download addresses are accepted, and the
 * title, icon, message and buttons chosen for each kind of answer. The environment test changes
 * MORVA_UPDATE_ENDPOINT and then restores whatever it found, so later tests see the process
 * environment as it was.
 */
#include "support/LogCapture.h"

#include "ui/UpdateCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qora;

TEST (UpdateCheck, CompareVersionsReadsTokensLikeAtoi)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The expected values are the difference of the first unequal dot-separated token, with each
    // token read as a number and a missing one as 0. For example, v1.0 against v1.0.5 gives 0 - 5
    // = -5, and v1.0.5 against v1.0.12 gives 5 - 12 = -7. V1.0.6 reads its first token as 0, so
    // the result is 0 - 1 = -1. The last case holds 99999999999 at 2147483647, and 2147483647 - 1
    // = 2147483646.
    const Case cases[] = {
        { "v1.0.6", "v1.0.5", 1 },
        { "1.1", "v1.0.5", 1 },
        { "v1.0.5", "v1.0.5", 0 },
        { "v1.0", "v1.0.5", -5 },
        { "v1.0.5.0", "v1.0.5", 0 },
        { "v2", "v1.9.9", 1 },
        { "V1.0.6", "v1.0.5", -1 },     // only a lower-case v is dropped
        { "", "v1.0.5", -1 },
        { "v1..5", "v1.0.5", 0 },       // an empty token reads as 0
        { "v1.0.5beta", "v1.0.5", 0 },  // trailing letters are ignored
        { "v 2.0", "v1.9", 1 },         // leading blanks are skipped
        { "v1.-3", "v1.0", -3 },        // a sign is read
        { "v1.0.5", "v1.0.12", -7 },    // numeric, not text, order
        { "v99999999999", "v1", 2147483646 }, // held at the int range, no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

TEST (UpdateCheck, VersionAndUserAgentComeFromTheBuild)
{
    EXPECT_EQ (UpdateCheck::currentVersion(), "v1.0.5");
    // The user agent carries the same version without its leading v.
    EXPECT_EQ (UpdateCheck::userAgent(), "QORA-MORVA 1.0.5");
}

TEST (UpdateCheck, EndpointIsSchemeHostAndPortOnly)
{
    struct Case
    {
        const char* candidate;
        const char* expected;
    };
    // Accepted values come back normalised: blanks are trimmed, the scheme is lower-cased, a
    // trailing slash is dropped, and the host keeps its case. Each of these gives an empty string:
    // a path, a query, a user part, a port outside 1 to 65535 or one that is not a number, a
    // scheme other than http or https, or no scheme at all.
    const Case cases[] = {
        { "https://updates.example.com", "https://updates.example.com" },
        { "http://127.0.0.1:8765", "http://127.0.0.1:8765" },
        { "HTTPS://Updates.Example.com/", "https://Updates.Example.com" },
        { "  http://localhost:80  ", "http://localhost:80" },
        { "ftp://updates.example.com", "" },
        { "file:///etc/passwd", "" },
        { "https://", "" },
        { "https://host/path", "" },
        { "https://host:0", "" },
        { "https://host:65536", "" },
        { "https://host:12ab", "" },
        { "https://user@host", "" },
        { "https://host?x=1", "" },
        { "updates.example.com", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::validEndpoint (c.candidate), juce::String (c.expected)) << c.candidate;
}

TEST (UpdateCheck, EnvironmentOverridesTheBuiltInEndpointOnlyWithAUsableValue)
{
    // The value is copied into a std::string before anything is changed, because a later setenv
    // may overwrite the storage that getenv pointed to.
    const auto* saved = std::getenv ("MORVA_UPDATE_ENDPOINT");
    const std::string restore = saved != nullptr ? saved : "";

    ::unsetenv ("MORVA_UPDATE_ENDPOINT");
    const auto builtIn = UpdateCheck::endpoint();
    EXPECT_TRUE (builtIn.startsWith ("https://")) << builtIn;
    // The built-in address must itself pass the same check that filters the environment value.
    EXPECT_EQ (UpdateCheck::validEndpoint (builtIn), builtIn);

    ::setenv ("MORVA_UPDATE_ENDPOINT", "http://127.0.0.1:8765", 1);
    EXPECT_EQ (UpdateCheck::endpoint(), "http://127.0.0.1:8765");

    {
        qora::test::LogCapture log;
        ::setenv ("MORVA_UPDATE_ENDPOINT", "javascript:alert(1)", 1);
        // An unusable override falls back to the built-in address, not to an empty one, and logs a
        // warning saying so.
        EXPECT_EQ (UpdateCheck::endpoint(), builtIn);
        EXPECT_TRUE (log.contains (spdlog::level::warn, "ignoring MORVA_UPDATE_ENDPOINT"));
    }

    if (saved != nullptr)
        ::setenv ("MORVA_UPDATE_ENDPOINT", restore.c_str(), 1);
    else
        ::unsetenv ("MORVA_UPDATE_ENDPOINT");
}

TEST (UpdateCheck, DownloadOpensOnlyPlainHttpAddresses)
{
    const juce::String ep = "https://updates.example.com";
    const juce::String page = "https://updates.example.com/morva/";
    EXPECT_EQ (UpdateCheck::defaultDownloadPage (ep), page);

    struct Case
    {
        const char* win;
        juce::String expected;
    };
    // An installer address is passed on unchanged, scheme case included, only when it is http or
    // https with a host and holds no blank, quote, dollar, backtick, backslash or non-ASCII byte.
    // Every other value, the empty one included, gives the fallback page.
    const Case cases[] = {
        { "https://cdn.example.com/MORVA-1.0.6-setup.exe", "https://cdn.example.com/MORVA-1.0.6-setup.exe" },
        { "http://example.com/dl?v=1.0.6&os=win#top", "http://example.com/dl?v=1.0.6&os=win#top" },
        { "HTTPS://EXAMPLE.COM/x", "HTTPS://EXAMPLE.COM/x" },
        { "", page },
        { "file:///C:/Windows/System32/calc.exe", page },
        { "javascript:alert(1)", page },
        { "smb://host/share/setup.exe", page },
        { "https://", page },
        { "https:///path-only", page },
        { "https://example.com/a b", page },                 // blanks split the launcher's command
        { "https://example.com/\"; rm -rf ~; \"", page },    // quotes would end the quoting
        { "https://example.com/$(touch /tmp/x)", page },     // command substitution
        { "https://example.com/`id`", page },
        { "https://example.com/a\\b", page },
        { "https://example.com/\xc3\xa9", page },             // non-ASCII must come percent-encoded
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::downloadAddress (juce::String::fromUTF8 (c.win), ep), c.expected) << c.win;
}

TEST (UpdateCheck, EachAnswerHasItsMessage)
{
    using Kind = UpdateAnswer::Kind;

    // The fourth field is the comparison result; 1 means the server's version is newer, and that
    // is the case that offers two buttons.
    const auto newer = UpdateCheck::describe ({ Kind::answered, "v1.0.6", "https://x.example/dl", 1 });
    EXPECT_EQ (newer.icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (newer.title, "Nieuwe versie beschikbaar");
    EXPECT_EQ (newer.message, "Huidig: v1.0.5\nNieuw:  v1.0.6\n\nWil je de installer nu downloaden?");
    EXPECT_EQ (newer.buttons, juce::StringArray ({ "Download", "Later" }));

    for (const int comparison : { 0, -1 })
    {
        // Comparisons 0 and -1 both read as up to date, and the message names the running version,
        // not the answered v0.9.
        const auto same = UpdateCheck::describe ({ Kind::answered, "v0.9", "https://x.example/dl", comparison });
        EXPECT_EQ (same.icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (same.title, "Up to date");
        EXPECT_EQ (same.message, "MORVA v1.0.5 is de nieuwste versie."); // the running version, always
        EXPECT_EQ (same.buttons.size(), 1);
    }

    // Failed answers share a warning icon and a title, and carry no version or address.
    const auto unreachable = UpdateCheck::describe ({ Kind::unreachable, {}, {}, 0 });
    EXPECT_EQ (unreachable.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (unreachable.title, "Update check");
    EXPECT_EQ (unreachable.message, "Kan de update-server niet bereiken.\nControleer je internetverbinding en probeer opnieuw.");

    const auto unusable = UpdateCheck::describe ({ Kind::unusable, {}, {}, 0 });
    EXPECT_EQ (unusable.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (unusable.title, "Update check");
    EXPECT_EQ (unusable.message, "De update-server gaf geen bruikbaar antwoord.");
}
