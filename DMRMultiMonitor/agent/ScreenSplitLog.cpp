/*
 * Turns printf-style messages into stamped lines and sends each one to an error descriptor and
 * then to an append-only file. The free functions go through one shared object, whose logv formats
 * the text, takes the mutex, opens the file on the first call and passes the finished line to
 * write. Before a line reaches the file, write checks whether the path now names another file and
 * then whether the size limit is reached, so the descriptor can change between two lines.
 */
#include "DMRMultiMonitor/agent/ScreenSplitLog.h"

#include "DMRMultiMonitor/agent/SystemLog.h"
#include "platform/core/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string formatText(const char* format, va_list args)
{
    // The measuring pass consumes a va_list, so it runs on a copy and leaves args intact for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty message and a formatting error both give an empty string.
    if (length <= 0)
        return std::string();
    // One extra byte holds the terminating zero that vsnprintf writes; the returned string leaves
    // it out.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// "Dec 17 06:44:04 host process[pid] <Debug>: text"
std::string standardLine(int level, const std::string& text)
{
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    // The last byte stays zero, so a truncated host name is still terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Levels up to 3 print as Error; 4 and above print as Debug.
    const char* levelName = level <= ScreenSplitLog::kLevelError ? "Error" : "Debug";
    return std::string(stamp) + " " + host + " " + SystemLog::processName() + "[" + std::to_string(::getpid()) + "] <" +
           levelName + ">: " + text + "\n";
}

// Continues after partial writes and interrupted calls; on another error, or when nothing is
// written, the rest of the text is dropped.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Only a regular file: a FIFO put at the log's name would hold the agent in
// its open or its writes for as long as nobody reads it.
int openLog(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_SYNC | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        // Set after close, which may change errno, so that setUp reports a reason for a file that
        // opened but is not regular.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

ScreenSplitLog::ScreenSplitLog(std::string filePath, std::int64_t maxBytes, int errorFd)
    : m_path(std::move(filePath))
    , m_maxBytes(maxBytes)
    , m_errorFd(errorFd)
{
}

ScreenSplitLog::~ScreenSplitLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ScreenSplitLog& ScreenSplitLog::shared()
{
    // Allocated once and not deleted, so it can still be used while static objects are destroyed
    // at exit.
    static ScreenSplitLog* log = new ScreenSplitLog(dmr::Paths::screenSplitLogFile());
    return *log;
}

void ScreenSplitLog::setUp()
{
    // Set before the attempts, so a failure is not retried or reported for each message; m_fd then
    // stays -1 and write stops after the error descriptor.
    m_ready = true;
    const std::string dir = m_path.substr(0, m_path.find_last_of('/'));
    if (!dmr::Paths::ensureDir(dir))
        SystemLog::write("%s> error creating directory %s", "open_log_file_descriptor", dir.c_str());
    m_fd = openLog(m_path);
    if (m_fd < 0)
        SystemLog::write("%s> error opening file %s (%s)", "open_log_file_descriptor", m_path.c_str(),
                         std::strerror(errno));
}

// Another agent may have rotated the file: follow the name, not the old file.
void ScreenSplitLog::reopenIfReplaced()
{
    struct stat byName {};
    struct stat byFd {};
    if (::fstat(m_fd, &byFd) != 0)
        return;
    // Inode and device together identify a file; a missing name also counts as replaced and leads
    // to a reopen.
    if (::stat(m_path.c_str(), &byName) == 0 && byName.st_ino == byFd.st_ino && byName.st_dev == byFd.st_dev)
        return;
    // The new file is opened before the old one is closed, so a failed open leaves a working
    // descriptor.
    const int fd = openLog(m_path);
    if (fd < 0)
        return;
    ::close(m_fd);
    m_fd = fd;
}

void ScreenSplitLog::rotateIfNeeded()
{
    struct stat st {};
    // The size is checked before the line is added: at 1048575 bytes with the default limit the
    // line still goes in, and the next one rotates.
    if (::fstat(m_fd, &st) != 0 || st.st_size < m_maxBytes)
        return;
    // One agent rotates; the others see the new file by its name afterwards.
    // A lock another holds is never waited for: its holder rotates, or the
    // next line tries again.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return;
    // Another agent may have rotated between the size check and the lock. Renaming without this
    // comparison would move its new file over the full one just saved as ".1".
    struct stat byName {};
    if (::stat(m_path.c_str(), &byName) == 0 && byName.st_ino == st.st_ino && byName.st_dev == st.st_dev)
        ::rename(m_path.c_str(), (m_path + ".1").c_str());
    ::flock(m_fd, LOCK_UN);
    const int fd = openLog(m_path);
    if (fd >= 0) {
        ::close(m_fd);
        m_fd = fd;
    }
}

void ScreenSplitLog::write(const std::string& line)
{
    writeAll(m_errorFd, line);
    if (m_fd < 0)
        return;
    reopenIfReplaced();
    rotateIfNeeded();
    writeAll(m_fd, line);
}

void ScreenSplitLog::logv(int level, const char* format, va_list args)
{
    const std::string text = formatText(format, args);
    // Formatting needs no shared state and stays outside the lock, which covers the first opening,
    // rotation and both writes.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ready)
        setUp();
    write(standardLine(level, text));
}

void ScreenSplitLog::log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(level, format, args);
    va_end(args);
}

void ScreenSplitLogv(int level, const char* format, va_list args)
{
    ScreenSplitLog::shared().logv(level, format, args);
}

void ScreenSplitLogDebug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScreenSplitLogv(ScreenSplitLog::kLevelDebug, format, args);
    va_end(args);
}

void ScreenSplitLogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list forSystemLog;
    // The arguments are read twice, once for the system log and once for this log, so the first
    // reading gets its own copy.
    va_copy(forSystemLog, args);
    SystemLog::write("%s", formatText(format, forSystemLog).c_str());
    va_end(forSystemLog);
    ScreenSplitLogv(ScreenSplitLog::kLevelError, format, args);
    va_end(args);
}
