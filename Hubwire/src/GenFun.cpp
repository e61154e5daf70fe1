#include "Hubwire/src/GenFun.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Paths.h"

namespace hubwire {

std::string GenFun::TraceLogPath()
{
    return dmr::Paths::hubwireLogFile();
}

// The log lives in the user's state folder. O_NOFOLLOW keeps a symlink
// planted under the log's name from redirecting the append elsewhere.
void GenFun::AppendLine(const char* format, ...)
{
    constexpr std::size_t kLineBuffer = 1024;  // a line is at most 1023 characters
    char line[kLineBuffer + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, kLineBuffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::size_t length = std::min(static_cast<std::size_t>(n), kLineBuffer - 1);
    // Texts that bring their own line feed end there; the others get one.
    if (length == 0 || line[length - 1] != '\n')
        line[length++] = '\n';

    const std::string path = TraceLogPath();
    if (!dmr::Paths::ensureParentDir(path))
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t written;
        do {
            written = ::write(fd, line, length);
        } while (written < 0 && errno == EINTR);
    }
    ::close(fd);
}

std::uint32_t GenFun::FileSize(const char* path)
{
    FILE* f = std::fopen(path, "rbe");
    if (!f)
        return 0xFFFFFFFFu;
    struct stat st;
    const bool ok = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(f);
    if (!ok || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(st.st_size);
}

char GenFun::HexDigit(unsigned value)
{
    if (value < 10)
        return static_cast<char>('0' + value);
    if (value < 16)
        return static_cast<char>('a' + value - 10);
    return '\0';
}

}  // namespace hubwire
