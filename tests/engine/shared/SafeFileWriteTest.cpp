/*
 * Checks that qora::writeFileSafely changes the target only when the writer callback returns true,
 * and that no temporary file survives any outcome. One file holding "old kit" is run through a
 * table of writers. After each writer the test checks the result, the file's text and the number
 * of files in the folder. It then checks that writeTextSafely keeps CRLF and UTF-8 bytes exactly,
 * and that it fails when the parent folder does not exist.
 */
#include "engine/shared/SafeFileWrite.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using qora::test::TempFolder;

namespace
{
/** Every file in the folder, hidden ones included: a failed write must leave no temporary behind. */
int filesIn (const juce::File& folder)
{
    // The first term skips hidden files and the second adds names starting with a dot, so a hidden
    // temporary still pushes the count above one.
    return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles) +
           (int) folder.findChildFiles (juce::File::findFiles, false, ".*").size();
}
} // namespace

TEST (SafeFileWrite, ReplacesOnlyAfterACompleteWriteAndLeavesNothingBehind)
{
    TempFolder folder;
    const auto target = folder.file ("kit.json");
    ASSERT_TRUE (target.replaceWithText ("old kit"));

    struct Case
    {
        const char* name;
        std::function<bool (juce::FileOutputStream&)> write;
        const char* expected;
    };
    const Case cases[] {
        { "writer reports failure", [] (juce::FileOutputStream& out) { out.writeText ("half", false, false, nullptr); return false; }, "old kit" },
        { "nothing written", [] (juce::FileOutputStream&) { return true; }, "old kit" },
        { "complete", [] (juce::FileOutputStream& out) { return out.writeText ("new kit", false, false, nullptr); }, "new kit" },
    };
    for (const auto& c : cases)
    {
        const bool ok = qora::writeFileSafely (target, c.write);
        // Only the complete case may report success, so the expected return is derived from its
        // expected text.
        EXPECT_EQ (ok, std::string (c.expected) == "new kit") << c.name;
        EXPECT_EQ (target.loadFileAsString(), c.expected) << c.name;
        EXPECT_EQ (filesIn (folder.path()), 1) << c.name;
    }

    EXPECT_TRUE (qora::writeTextSafely (target, "line\r\nGrüße"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("line\r\nGrüße"));
    EXPECT_FALSE (qora::writeTextSafely (folder.file ("no such folder/kit.json"), "x"));
}
