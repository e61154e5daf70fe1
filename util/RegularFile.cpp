/*
 * Opens a path once, checks the descriptor rather than the path, and reads it into a string under
 * a byte limit. readRegularFile chains the opening, the read loop of readOpenedFile and the close.
 * Error texts leave out the path, so that a caller can put the name in front.
 */
#include "util/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dmr {

int openRegularFile(const std::string& path, std::uint64_t maxBytes, int extraFlags, std::string* error)
{
    return openRegularFileAt(AT_FDCWD, path, maxBytes, extraFlags, error);
}

int openRegularFileAt(int dirFd, const std::string& name, std::uint64_t maxBytes, int extraFlags, std::string* error)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        *error = std::string("cannot be read (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    // Asked of the open descriptor, so the file checked is the one read later, even if the path is
    // replaced in between. A file of exactly maxBytes passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = "is not a regular file";
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        *error = "is larger than " + std::to_string(maxBytes) + " bytes";
        return -1;
    }
    return fd;
}

bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string* out, std::string* error)
{
    const int fd = openRegularFile(path, maxBytes, 0, error);
    if (fd < 0)
        return false;
    const bool read = readOpenedFile(fd, maxBytes, out, error);
    ::close(fd);
    return read;
}

// Reads from the descriptor's current offset. *out is assigned only after end of file, so a
// failure leaves it as it was.
bool readOpenedFile(int fd, std::uint64_t maxBytes, std::string* out, std::string* error)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (got == 0)
            break;
        // The limit is tested after each chunk, so text exceeds maxBytes by at most one buffer
        // before the read is refused.
        text.append(buffer, static_cast<std::size_t>(got));
        // A file still being written may have grown since fstat.
        if (text.size() > maxBytes) {
            *error = "is larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
    }
    *out = std::move(text);
    return true;
}

}  // namespace dmr
