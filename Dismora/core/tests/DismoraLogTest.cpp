// The bound of Dismora's log file on a file of the test's own: cut back to
// empty past its limit with its content kept as the one older copy, while
// a second writer of the same open file (as an agent that inherited it)
// goes on at the new end; a pipe is left alone.
#include "Dismora/core/DismoraLog.h"
#include "platform/core/tests/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(int fd, const std::string& text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(LogBound, PastItsLimitTheFileBecomesTheOlderCopyAndStartsAgain)
{
    TempTree tree;
    const std::string log = tree.path("Dismora.log");
    const std::string older = log + ".1";
    // As a truncating redirect opens it: without O_APPEND.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const int agent = ::dup(fd);
    LogBound bound(fd, 100);
    ASSERT_TRUE(bound.bounded());
    EXPECT_NE(::fcntl(agent, F_GETFL) & O_APPEND, 0);

    const std::string first(60, 'a');
    write(fd, first + "\n");
    bound.keepBounded();
    EXPECT_EQ(contentOf(log), first + "\n");
    EXPECT_FALSE(std::ifstream(older).good());

    write(agent, first + "\n");
    bound.keepBounded();
    EXPECT_EQ(contentOf(log), "");
    EXPECT_EQ(contentOf(older), first + "\n" + first + "\n");

    // Both writers go on at the new end: no hole where the cut content was.
    write(agent, "agent\n");
    write(fd, "dismora\n");
    EXPECT_EQ(contentOf(log), "agent\ndismora\n");

    // The next cut replaces the older copy; only one is kept.
    write(fd, std::string(100, 'b'));
    bound.keepBounded();
    EXPECT_EQ(contentOf(older), "agent\ndismora\n" + std::string(100, 'b'));
    EXPECT_EQ(contentOf(log), "");
    struct stat copy {};
    ASSERT_EQ(::stat(older.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::ifstream(older + ".tmp").good());
    ::close(agent);
    ::close(fd);
}

TEST(LogBound, APipeOrADeletedFileIsNoFileToCopy)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_FALSE(LogBound(ends[1], 10).bounded());
    ::close(ends[0]);
    ::close(ends[1]);

    // A file deleted while written is still cut back, with no copy made.
    TempTree tree;
    const std::string log = tree.path("gone.log");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    LogBound bound(fd, 10);
    ASSERT_EQ(::unlink(log.c_str()), 0);
    write(fd, std::string(20, 'c'));
    bound.keepBounded();
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_FALSE(std::ifstream(log + ".1").good());
    ::close(fd);
}

}  // namespace
