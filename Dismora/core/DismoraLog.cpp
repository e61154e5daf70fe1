#include "Dismora/core/DismoraLog.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The file's path as the kernel knows it now; empty when it has none (it
// was deleted) or it cannot be told.
std::string pathOf(int fd)
{
    std::vector<char> buffer(4096);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return {};
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    if (path.empty() || path.front() != '/')
        return {};
    struct stat atPath {};
    struct stat open {};
    // Deleted, or another file now stands at that path: no copy beside it.
    if (::stat(path.c_str(), &atPath) != 0 || ::fstat(fd, &open) != 0 || atPath.st_dev != open.st_dev
        || atPath.st_ino != open.st_ino)
        return {};
    return path;
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies the open file's content to path, replacing it whole or not at all.
bool copyTo(int fd, const std::string& path, mode_t mode)
{
    const int source = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    const std::string temporary = path + ".tmp";
    const int target = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    bool ok = target >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = writeAll(target, buffer, got);
    }
    ::close(source);
    if (target >= 0 && ::close(target) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

LogBound* g_standardError = nullptr;
QtMessageHandler g_qtHandler = nullptr;

void boundedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_qtHandler)
        g_qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    g_standardError->keepBounded();
}

qint64 configuredLimit()
{
    const QByteArray setting = qgetenv("DISMORA_LOG_LIMIT_BYTES");
    bool ok = false;
    const qint64 limit = setting.toLongLong(&ok);
    return ok && limit > 0 ? limit : DismoraLog::kDefaultLimitBytes;
}

}  // namespace

LogBound::LogBound(int fd, qint64 limitBytes)
    : m_fd(fd)
    , m_limit(limitBytes)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // Opened without it (a redirect that truncates), a writer that shares
    // the file would go on at its old offset after a cut, leaving a hole
    // as large as what was cut away.
    const int flags = ::fcntl(fd, F_GETFL);
    m_bounded = flags >= 0 && ((flags & O_APPEND) != 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) == 0);
}

void LogBound::keepBounded()
{
    if (!m_bounded)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && status.st_size > m_limit)
        rotate();
}

void LogBound::rotate()
{
    // Without a path to put the older copy beside, the file is cut all the
    // same: the bound matters more than the copy.
    const std::string path = pathOf(m_fd);
    struct stat status {};
    if (!path.empty() && ::fstat(m_fd, &status) == 0)
        copyTo(m_fd, path + ".1", status.st_mode & 0777);
    if (::ftruncate(m_fd, 0) != 0)
        std::fprintf(stderr, "The log could not be cut back: errno %d\n", errno);
}

void DismoraLog::install()
{
    // Set before any rule of the environment, which still overrides it.
    QLoggingCategory::setFilterRules(QStringLiteral("dismora.*.debug=false"));
    static LogBound standardError(STDERR_FILENO, configuredLimit());
    if (!standardError.bounded())
        return;
    // A standard output that is the same file, opened apart, appends too.
    struct stat out {};
    struct stat err {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev
        && out.st_ino == err.st_ino) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_APPEND);
    }
    standardError.keepBounded();
    g_standardError = &standardError;
    g_qtHandler = qInstallMessageHandler(boundedHandler);
}
