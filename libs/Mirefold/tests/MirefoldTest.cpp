/*
 * Checks the two log functions byte for byte and the library's list of exports. The output tests
 * pass a callback to captureStdout, which diverts descriptor 1 for the whole process while it
 * runs, so anything else written to standard output meanwhile lands in the capture too. The export
 * test calls neither function and reads the library file through elfExports.
 */
#include "Mirefold/Mirefold.h"

#include "ElfExports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Runs `write` with file descriptor 1 pointed at a temporary file and returns
// the exact bytes that reached it.
std::string captureStdout(const std::function<void()>& write)
{
    // mkstemp overwrites the six X characters in place, so the path must be a writable string and
    // afterwards holds the real file name.
    std::string path = (std::filesystem::temp_directory_path() / "mirefold-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return "<mkstemp failed>";
    // Text still buffered from earlier output must leave before the switch, or it would end up in
    // the capture.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    write();
    // stdio may still hold the callback's output; flushed after descriptor 1 is restored, it would
    // miss the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(path.c_str());
    return bytes;
}

TEST(LogMessages, WritesTagTextAndTwoLineFeedsOnly)
{
    EXPECT_EQ(captureStdout([] { LogMessages("TL:: ", 6, "DDCCI Engine initialized"); }),
              "TL:: DDCCI Engine initialized\n\n");
}

TEST(LogMessages, EveryLevelWritesTheSameBytes)
{
    for (int level : {2, 6, 0, 7, -1, 1000}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(captureStdout([level] { LogMessages("APP:: ", level, "~Initialize() - failed"); }),
                  "APP:: ~Initialize() - failed\n\n");
    }
}

TEST(LogMessages, EdgeTextsAreWrittenVerbatim)
{
    struct Case {
        const char* tag;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"DDCSTACK:: ", "", "DDCSTACK:: \n\n"},
        {"", "no tag", "no tag\n\n"},
        // Callers pass capability strings and model names; a '%' in them must
        // never be taken as a conversion.
        {"TL:: ", "100% %s %n %d", "TL:: 100% %s %n %d\n\n"},
        {"TL:: ", "line\nbreak", "TL:: line\nbreak\n\n"},
        {nullptr, "text", "text\n\n"},
        {"TL:: ", nullptr, "TL:: \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(captureStdout([&c] { LogMessages(c.tag, 2, c.text); }), c.expected);
    }
}

TEST(LogReadWriteData, FormatsEachByteAsUnsignedHexWithoutLineFeed)
{
    struct Case {
        std::string bytes;
        int length;
        const char* expected;
    };
    // The explicit lengths keep zero bytes: built from the bare literal, the second string would
    // end at its leading \x00 and be empty. 0xFF catches sign extension, which would print
    // 0XFFFFFFFF, and the length of 1 over two bytes shows that the argument sets the end.
    const Case cases[] = {
        {std::string("\x0A\xFF", 2), 2, "0XA 0XFF "},
        {std::string("\x00\x80\x6E\x51", 4), 4, "0X0 0X80 0X6E 0X51 "},
        {std::string("\x10\x20", 2), 1, "0X10 "},
        {std::string("\x10", 1), 0, ""},
        {std::string("\x10", 1), -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(captureStdout([&c] { LogReadWriteData(c.bytes.data(), c.length); }), c.expected);
    }
}

TEST(LogReadWriteData, NullDataWritesNothing)
{
    // The positive length matters: with 0 the loop would write nothing even without the null
    // check.
    EXPECT_EQ(captureStdout([] { LogReadWriteData(nullptr, 4); }), "");
}

TEST(MirefoldLibrary, ExportsExactlyTheTwoFunctions)
{
    // Comparing whole sets makes an extra export fail as well as a missing one, and an unreadable
    // library fails through its empty set.
    EXPECT_EQ(elfExports(MIREFOLD_LIBRARY), (std::set<std::string>{"LogMessages", "LogReadWriteData"}));
}

}  // namespace
