#include "engine/shared/FreeFileName.h"
#include "engine/shared/SafePath.h"
#include "engine/slicer/PatternMidiWriter.h"
#include "engine/slicer/SliceRenderer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qora;

namespace
{
/** Labels a hostile project, file name or command line can hold. */
const char* const hostileLabels[] = {
    "~",           "~/evil",     "~root",      "..",          "../../etc/passwd", "/etc/passwd",
    "a/../../b",   "..\\..\\b",  ".hidden",    "...",         " . ",              "\t~x",
    "line\nbreak", "nul\x01x",   "C:\\x",      "a/b/c",       "./x",              "x/..",
    "\x1b[31mred", "....//....", "~~",         "",            "   ",
};
} // namespace

TEST (SafePath, StemsKeepPlainNamesAndDefuseTheRest)
{
    struct Case
    {
        const char* label;
        const char* stem;
    };
    for (const auto& c : { Case { "Loop 96", "Loop 96" },       Case { "MY LOOP.V2", "MY LOOP.V2" },
                           Case { "~/evil", "_evil" },          Case { "../../x", "____x" },
                           Case { ".hidden", "hidden" },        Case { "a/b", "a_b" },
                           Case { "tab\there", "tabhere" },     Case { "..", "_" },
                           Case { "   ", "fallback" },         Case { "~", "fallback" },
                           Case { "x..y", "x_y" } })
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (safePath::fileStem (c.label, "fallback"), juce::String (c.stem));
    }
    EXPECT_EQ (safePath::fileStem (juce::String::repeatedString ("a", 500), {}).length(), safePath::maxStemLength);
}

TEST (SafePath, OnlyWellFormedUtf8CountsAsText)
{
    // Found by fuzzing: JUCE takes overlong forms such as C0 B6 for valid, and building a String
    // from them writes past its buffer; such names are never joined to a folder.
    struct Case
    {
        const char* bytes;
        bool wellFormed;
    };
    for (const auto& c : { Case { "plain", true }, Case { "caf\xc3\xa9", true }, Case { "\xe2\x82\xac", true },
                           Case { "\xf0\x9f\x8e\xb5", true }, Case { "", true }, Case { "(..\xc0\xb6..", false },
                           Case { "\xe0\x80\xaf", false }, Case { "\xed\xa0\x80", false }, Case { "\xf4\x90\x80\x80", false },
                           Case { "\xe2\x82", false }, Case { "\x80", false }, Case { "\xf8\x88\x80\x80\x80", false } })
    {
        SCOPED_TRACE (c.bytes);
        EXPECT_EQ (safePath::isWellFormedUtf8 (c.bytes), c.wellFormed);
        EXPECT_EQ (safePath::isWellFormedUtf8 (c.bytes, std::strlen (c.bytes)), c.wellFormed);
    }
    // Bytes counted rather than 0-terminated (a file read whole): nothing past `size` is read,
    // a sequence the end cuts off is not well-formed, and the text ends at a 0 byte as a String does.
    const char euro[] = "a\xe2\x82\xac";
    EXPECT_TRUE (safePath::isWellFormedUtf8 (euro, 4));
    EXPECT_FALSE (safePath::isWellFormedUtf8 (euro, 3));
    EXPECT_TRUE (safePath::isWellFormedUtf8 ("ok\0\xc0\xb6", 5));
}

TEST (SafePath, EveryDerivedFileStaysDirectlyInItsFolder)
{
    test::TempFolder temp;
    const auto folder = temp.path();
    PatternBankSnapshot bank {};
    const auto sample = test::makeSine (1, 4410, 44100.0, 220.0);
    Slice slice;
    slice.start = 0;
    slice.end = 4410;

    for (const auto* label : hostileLabels)
    {
        SCOPED_TRACE (juce::String (label).quoted().toStdString());
        const auto stem = safePath::fileStem (label, "x");
        EXPECT_FALSE (stem.startsWith (".") || stem.startsWith ("~") || stem.containsAnyOf ("/\\"));
        const auto free = freeChildFile (folder, stem, ".wav", " ");
        EXPECT_TRUE (safePath::isDirectChild (folder, free)) << free.getFullPathName();

        // The two writers that name files after labels: MIDI patterns and slices rendered to pads.
        const auto midi = writePatternMidiFile (bank, label, folder);
        ASSERT_TRUE (midi.existsAsFile());
        EXPECT_TRUE (safePath::isDirectChild (folder, midi)) << midi.getFullPathName();
        const auto loop = juce::File ("/loops/" + juce::String (label).replaceCharacters ("/", "_") + ".wav");
        const auto rendered = renderSliceToFile (sample, 44100.0, slice, 0, loop, folder);
        ASSERT_TRUE (rendered.existsAsFile());
        EXPECT_TRUE (safePath::isDirectChild (folder, rendered)) << rendered.getFullPathName();
    }
    // Names from the file system need not be valid UTF-8 (found by fuzzing: walking such a
    // string read past its end); the bytes that are not become '_'.
    const char invalid[] = "t\x9f\x9d\xf6\x9e\x91\x9b\xf5\x91" "e{lin\xf2";
    const juce::String raw { juce::CharPointer_UTF8 (invalid) };
    const auto stem = safePath::fileStem (raw, "x");
    EXPECT_TRUE (safePath::isWellFormedUtf8 (stem.toRawUTF8())) << stem;
    EXPECT_TRUE (stem.startsWith ("t_") && stem.contains ("e{lin")) << stem;
    EXPECT_EQ (safePath::childFile (folder, raw), juce::File());
    EXPECT_TRUE (safePath::isDirectChild (folder, writePatternMidiFile (bank, raw, folder)));

    // Names that would leave the folder are refused outright.
    for (const auto* name : { "~/x.wav", "../x.wav", "/tmp/x.wav", "a/b.wav", "..", "." })
        EXPECT_EQ (safePath::childFile (folder, name), juce::File()) << name;
}
