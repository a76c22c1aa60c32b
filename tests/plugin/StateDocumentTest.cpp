/*
 * Checks the top-level state document a processor hands to its host. Saving writes compact JSON
 * with keys in ascending order, and a restored document saves back byte for byte, with UTF-8 text
 * kept unescaped. Missing keys take their defaults. Any parse or type error is logged and applies
 * nothing, and the stateRestored flag is raised only after a restore succeeds.
 */
#include "StateTestSupport.h"
#include "plugin/QoraPlugin.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qora::QoraPlugin;
using qora::test::restoreText;
using qora::test::saveText;

TEST (StateDocument, FreshInstanceWritesCompactSortedDocument)
{
    QoraPlugin p;
    const auto text = saveText (p);
    const auto doc = nlohmann::json::parse (text);
    EXPECT_EQ (doc["tour_seen"], false);
    EXPECT_EQ (doc["project"]["bpm"], 120.0);
    EXPECT_EQ (doc["project"]["sampleRate"], 44100);
    EXPECT_EQ (doc.dump(), text); // compact, keys in ascending byte order
    // "project" precedes "tour_seen" because 'p' sorts before 't'.
    EXPECT_LT (text.find ("\"project\""), text.find ("\"tour_seen\""));
}

TEST (StateDocument, RoundTripReproducesTheDocumentByteForByte)
{
    QoraPlugin a;
    restoreText (a, R"({"project":{"bpm":93.5,"denominator":8,"name":"Grüße","numerator":7,"sampleRate":48000},"tour_seen":true})");
    const auto first = saveText (a);
    EXPECT_NE (first.find ("Grüße"), std::string::npos); // UTF-8, not escaped

    QoraPlugin b;
    restoreText (b, first);
    EXPECT_EQ (saveText (b), first);
    EXPECT_TRUE (b.tourSeen.load());
    EXPECT_EQ (b.projectInfo.numerator, 7);
}

TEST (StateDocument, EmptyObjectRestoresDefaultsAndRaisesTheFlag)
{
    QoraPlugin p;
    p.tourSeen = true;
    qora::test::LogCapture log;
    // An empty object restores defaults: tourSeen goes back to false although it was set.
    restoreText (p, "{}");
    EXPECT_FALSE (p.tourSeen.load());
    EXPECT_TRUE (p.stateRestored.exchange (false));
    EXPECT_TRUE (log.contains (spdlog::level::info, "QoraPlugin: state restored"));
}

TEST (StateDocument, ProjectDefaultsApplyToMissingKeys)
{
    QoraPlugin p;
    restoreText (p, R"({"project":{"bpm":140}})");
    EXPECT_EQ (p.projectInfo.name, "Untitled");
    EXPECT_EQ (p.projectInfo.bpm, 140.0);
    EXPECT_EQ (p.projectInfo.numerator, 4);
    EXPECT_EQ (p.projectInfo.sampleRate, 44100);

    // Preparing to play takes the host's rate into the project info, while the clock keeps the
    // restored 140 bpm.
    p.prepareToPlay (48000.0, 128);
    EXPECT_DOUBLE_EQ (p.clock.getBpm(), 140.0);
    EXPECT_EQ (p.projectInfo.sampleRate, 48000);
}

TEST (StateDocument, BrokenDocumentsAreLoggedAndNeverRaiseTheFlag)
{
    // Empty text, truncated JSON, non-JSON, a top-level array, wrongly typed values and three NUL
    // bytes must each fail the same way.
    const std::vector<std::string> broken {
        "", "{", "not json", "[1,2,3]", R"({"project":{"bpm":"fast"}})",
        R"({"project":[]})", R"({"tour_seen":1})", std::string ("\0\0\0", 3),
    };
    for (const auto& text : broken)
    {
        QoraPlugin p;
        qora::test::LogCapture log;
        restoreText (p, text);
        EXPECT_FALSE (p.stateRestored.load()) << text;
        EXPECT_TRUE (log.contains (spdlog::level::err, "QoraPlugin: failed to restore state — ")) << text;
    }
}

TEST (StateDocument, AnErrorAnywhereAppliesNothing)
{
    QoraPlugin p;
    const auto before = saveText (p);
    // "project" is valid and comes first, but the string "tour_seen" makes the whole document
    // rejected.
    restoreText (p, R"({"project":{"bpm":150,"name":"Kept"},"tour_seen":"yes"})");
    EXPECT_EQ (p.projectInfo.name, "Untitled"); // still the default: valid keys before the bad one are not applied either
    EXPECT_EQ (saveText (p), before);
    EXPECT_FALSE (p.stateRestored.load());
}

TEST (StateDocument, NumbersAcceptBooleansButBooleansRejectNumbers)
{
    QoraPlugin p;
    // A boolean where a number is expected is taken as 1 rather than rejected.
    restoreText (p, R"({"project":{"numerator":true}})");
    EXPECT_EQ (p.projectInfo.numerator, 1);
    EXPECT_TRUE (p.stateRestored.exchange (false));
}
