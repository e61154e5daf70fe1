// The layout log: where it goes, who may read it and how big it may grow.
#include "DMRMultiMonitor/agent/ScreenSplitLog.h"

#include "platform/core/tests/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard error of the log, kept in a file of the test.
class LogOutputs {
public:
    explicit LogOutputs(const TempTree& tree)
        : errorPath(tree.path("stderr"))
        , errorFd(::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
    }
    ~LogOutputs() { ::close(errorFd); }
    std::string errorPath;
    int errorFd;
};

TEST(ScreenSplitLog, CreatesAPrivateFileInAMissingFolderAndAppendsAcrossRuns)
{
    TempTree tree;
    LogOutputs outputs(tree);
    const std::string file = tree.path("state/Dismora/ScreenSplit.log");
    {
        ScreenSplitLog log(file, ScreenSplitLog::kDefaultMaxBytes, outputs.errorFd);
        log.log(ScreenSplitLog::kLevelDebug, "%s> Regions: %d", "QuadAlignmentManager", 4);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        ScreenSplitLog log(file, ScreenSplitLog::kDefaultMaxBytes, outputs.errorFd);
        // A percent sign that formatting produced is written as it stands.
        log.log(ScreenSplitLog::kLevelError, "%s> %s", "WindowsObserver", "100%d done");
    }
    const std::string text = readFile(file);
    EXPECT_NE(text.find("<Debug>: QuadAlignmentManager> Regions: 4\n"), std::string::npos);
    EXPECT_NE(text.find("<Error>: WindowsObserver> 100%d done\n"), std::string::npos);
    EXPECT_LT(text.find("Regions"), text.find("100%d"));
    EXPECT_EQ(readFile(outputs.errorPath), text);
}

TEST(ScreenSplitLog, PastItsLimitTheFileBecomesTheOneOlderFile)
{
    TempTree tree;
    LogOutputs outputs(tree);
    const std::string file = tree.path("ScreenSplit.log");
    ScreenSplitLog first(file, 4096, outputs.errorFd);
    // A second agent writing the same file.
    ScreenSplitLog second(file, 4096, outputs.errorFd);
    const std::string line(100, 'x');
    for (int i = 0; i < 200; ++i)
        (i % 2 ? first : second).log(ScreenSplitLog::kLevelDebug, "%d %s", i, line.c_str());
    struct stat current {};
    struct stat older {};
    ASSERT_EQ(::stat(file.c_str(), &current), 0);
    ASSERT_EQ(::stat((file + ".1").c_str(), &older), 0);
    EXPECT_LT(current.st_size, 4096 + 400);
    EXPECT_LT(older.st_size, 4096 + 400);
    EXPECT_NE(::access((file + ".2").c_str(), F_OK), 0);
    // The newest line is in the current file.
    EXPECT_NE(readFile(file).find("199 x"), std::string::npos);
}

// A log that cannot be written, or is no regular file, still reaches
// standard error, and nothing at its name holds the agent: neither a FIFO,
// read or not, nor a lock another program keeps on the file while it rotates.
TEST(ScreenSplitLog, WhatCannotOrMayNotBeWrittenNeverHoldsTheAgent)
{
    struct Case {
        const char* name;
        const char* at;  // the log's path in the test's folder
        void (*make)(const TempTree& tree, const std::string& file, std::vector<int>* held);
        std::int64_t maxBytes;
    };
    const Case cases[] = {
        {"a file where the folder should be", "blocker/ScreenSplit.log",
         [](const TempTree& tree, const std::string&, std::vector<int>*) {
             tree.writeFile("blocker", "a file where the folder should be");
         },
         ScreenSplitLog::kDefaultMaxBytes},
        {"a FIFO nobody reads", "ScreenSplit.log",
         [](const TempTree&, const std::string& file, std::vector<int>*) {
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         ScreenSplitLog::kDefaultMaxBytes},
        {"a FIFO another program reads", "ScreenSplit.log",
         [](const TempTree&, const std::string& file, std::vector<int>* held) {
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
             held->push_back(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         },
         ScreenSplitLog::kDefaultMaxBytes},
        {"a full file another program keeps locked", "ScreenSplit.log",
         [](const TempTree&, const std::string& file, std::vector<int>* held) {
             const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_EQ(::ftruncate(fd, 8192), 0);
             ASSERT_EQ(::flock(fd, LOCK_EX), 0);
             held->push_back(fd);
         },
         4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        LogOutputs outputs(tree);
        const std::string file = tree.path(c.at);
        std::vector<int> held;
        c.make(tree, file, &held);
        {
            ScreenSplitLog log(file, c.maxBytes, outputs.errorFd);
            log.log(ScreenSplitLog::kLevelDebug, "%s", "still logged");
        }
        EXPECT_NE(readFile(outputs.errorPath).find("still logged"), std::string::npos);
        for (int fd : held)
            ::close(fd);
    }
}

}  // namespace
