// Outside files are read only from a regular file of bounded size: each
// other kind of thing at the path is refused at once with its reason,
// without blocking on a FIFO that has no writer.
#include "util/RegularFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unset and empty TMPDIR both fall back to /tmp. mkdtemp overwrites the X's in place, so pattern
// itself becomes the folder's path; on failure the result is empty, which callers must check.
std::string tempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/regular-file-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(RegularFile, OnlyARegularFileWithinItsBoundIsRead)
{
    const std::string dir = tempFolder();
    ASSERT_FALSE(dir.empty());
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is read.
    std::ofstream(dir + "/small") << "twelve bytes";
    // One byte over the bound of 12, while "twelve bytes" is exactly 12, so both sides of the
    // limit are tested.
    std::ofstream(dir + "/large") << std::string(13, 'x');
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    const struct {
        std::string path;
        const char* reason;  // nullptr: read
    } cases[] = {
        {dir + "/small", nullptr},
        {dir + "/missing", "cannot be read (No such file or directory)"},
        {dir + "/fifo", "is not a regular file"},
        {dir, "is not a regular file"},
        {dir + "/zero", "is not a regular file"},
        {"/dev/urandom", "is not a regular file"},
        {dir + "/large", "is larger than 12 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Fresh strings for each case keep one result from passing as the next; a refusal must
        // leave text empty, a success error.
        std::string text;
        std::string error;
        EXPECT_EQ(dmr::readRegularFile(c.path, 12, &text, &error), c.reason == nullptr);
        EXPECT_EQ(error, c.reason ? c.reason : "");
        EXPECT_EQ(text, c.reason ? "" : "twelve bytes");
    }
}

TEST(RegularFile, TheDescriptorIsCloseOnExecAndALinkCanBeRefused)
{
    const std::string dir = tempFolder();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/file") << "x";
    ASSERT_EQ(::symlink((dir + "/file").c_str(), (dir + "/link").c_str()), 0);
    std::string error;
    const int fd = dmr::openRegularFile(dir + "/link", 1, 0, &error);
    // Stops here on failure, so fcntl and close never get -1.
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
    // Same path and bound as above; only O_NOFOLLOW differs, so the link itself causes the refusal
    // (ELOOP).
    EXPECT_EQ(dmr::openRegularFile(dir + "/link", 1, O_NOFOLLOW, &error), -1);
    EXPECT_EQ(error, "cannot be read (Too many levels of symbolic links)");
}

}  // namespace
