#include "shared/AtomicFile.h"

#include "util/Clock.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTempSuffix = ".tmp-";

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Where a write to path lands: the final target when path is a symbolic link
// (dotfile managers link settings into a repository and expect the target to
// change), path itself otherwise; empty when the links loop or cannot be read.
QByteArray writeTarget(const QByteArray& path)
{
    const int kMaxHops = 40;  // as the kernel's own limit on link chains
    QByteArray current = path;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.constData(), link.data(), static_cast<size_t>(link.size()));
        if (length <= 0 || length >= link.size())
            return {};
        link.truncate(length);
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    return {};
}


// Lock files (device, inode) that a waiter given up on still waits for. One
// such waiter a file is enough: while it waits the lock is still another
// program's, and a waiter for every later store would pile up threads and
// descriptors for as long as that program holds it.
// Never destroyed: such a waiter may still wake while the process exits.
struct Stranded {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> files;
};
Stranded& stranded()
{
    static Stranded* const waiting = new Stranded;
    return *waiting;
}

}  // namespace

bool AtomicFile::fail(const char* what, const QByteArray& path) const
{
    m_lastError = QStringLiteral("%1 %2: %3")
                      .arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

AtomicFile::AtomicFile(const QString& path)
    : m_path(QFile::encodeName(path))
{
}

AtomicFile::~AtomicFile()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // closing the descriptor releases the lock
}

bool AtomicFile::lock()
{
    if (m_lockFd >= 0)
        return true;
    // The lock sits beside the file that is replaced, so that writers through
    // a link and writers of its target exclude each other. A lock file that is
    // itself a link is refused rather than followed to wherever it points.
    const QByteArray target = writeTarget(m_path);
    if (target.isEmpty())
        return fail("cannot follow the links of", m_path);
    const QByteArray lockPath = target + ".lock";
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return fail("cannot open the lock", lockPath);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_lastError = QFile::decodeName(lockPath) + QStringLiteral(" is not a regular file");
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return true;
    }
    if (errno != EWOULDBLOCK) {
        fail("cannot lock", lockPath);
        ::close(fd);
        return false;
    }
    const bool beside = [&st] {
        const std::lock_guard<std::mutex> hold(stranded().mutex);
        return stranded().files.count({st.st_dev, st.st_ino}) != 0;
    }();
    return beside ? pollForLock(fd, lockPath) : waitForLock(fd, lockPath, {st.st_dev, st.st_ino});
}

// Beside a waiter given up on, this one asks again and again instead of
// waiting in the kernel's turn: no thread more, the same bound.
bool AtomicFile::pollForLock(int fd, const QByteArray& lockPath)
{
    dmr::Clock& clock = dmr::clock();
    const dmr::Clock::TimePoint deadline = clock.now() + std::chrono::milliseconds(kLockWaitMs);
    while (clock.now() < deadline) {
        clock.sleepMs(kLockPollMs);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lockFd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            fail("cannot lock", lockPath);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    m_lastError = heldElsewhere(lockPath);
    return false;
}

QString AtomicFile::heldElsewhere(const QByteArray& lockPath)
{
    return QStringLiteral("the lock %1 is held by another program for more than %2 ms")
        .arg(QFile::decodeName(lockPath))
        .arg(kLockWaitMs);
}

bool AtomicFile::waitForLock(int fd, const QByteArray& lockPath, std::pair<dev_t, ino_t> lockFile)
{
    // Another program may hold the lock for as long as it likes, so the
    // caller (often the main thread) waits a bounded time. The wait itself is
    // a blocking flock on a thread of its own, so that waiters take the lock
    // in the kernel's turn and a writer storing key after key cannot starve
    // them; a waiter given up on closes the descriptor once it has the lock.
    struct Wait {
        std::mutex mutex;
        bool done = false;
        bool abandoned = false;
        int error = 0;
    };
    const auto wait = std::make_shared<Wait>();
    try {
        std::thread([wait, fd, lockFile] {
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            const int error = rc == 0 ? 0 : errno;
            const std::lock_guard<std::mutex> hold(wait->mutex);
            wait->done = true;
            wait->error = error;
            if (wait->abandoned) {
                ::close(fd);
                const std::lock_guard<std::mutex> hold(stranded().mutex);
                stranded().files.erase(lockFile);
            }
        }).detach();
    } catch (const std::system_error&) {
        fail("cannot wait for the lock", lockPath);
        ::close(fd);
        return false;
    }
    dmr::Clock& clock = dmr::clock();
    const dmr::Clock::TimePoint deadline = clock.now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(wait->mutex);
            if (wait->done && wait->error == 0) {
                m_lockFd = fd;
                return true;
            }
            if (wait->done) {
                errno = wait->error;
                fail("cannot lock", lockPath);
                ::close(fd);
                return false;
            }
            if (clock.now() >= deadline) {
                wait->abandoned = true;
                {
                    const std::lock_guard<std::mutex> hold(stranded().mutex);
                    stranded().files.insert(lockFile);
                }
                m_lastError = heldElsewhere(lockPath);
                return false;
            }
        }
        clock.sleepMs(kLockPollMs);
    }
}

bool AtomicFile::exists() const
{
    struct stat st {};
    return ::stat(m_path.constData(), &st) == 0;
}

bool AtomicFile::read(QByteArray* contents) const
{
    std::string text;
    std::string reason;
    if (!dmr::readRegularFile(m_path.toStdString(), kMaxBytes, &text, &reason)) {
        m_lastError = QString::fromStdString(reason);
        return false;
    }
    *contents = QByteArray::fromStdString(text);
    return true;
}

void AtomicFile::removeLeftovers() const
{
    const QByteArray target = writeTarget(m_path);
    if (m_lockFd >= 0 && !target.isEmpty())
        removeStaleTemporaries(target);
}

void AtomicFile::removeStaleTemporaries(const QByteArray& target) const
{
    const QFileInfo info(QFile::decodeName(target));
    QDir folder = info.dir();
    const QStringList stale = folder.entryList({info.fileName() + kTempSuffix + "??????"}, QDir::Files | QDir::Hidden);
    for (const QString& name : stale)
        folder.remove(name);
}

bool AtomicFile::replace(const QByteArray& contents)
{
    // A link stays a link: its target is the file replaced.
    const QByteArray target = writeTarget(m_path);
    if (target.isEmpty())
        return fail("cannot follow the links of", m_path);
    // What stands at the path and is not what this class reads (a FIFO, a
    // device, a folder, a huge file) is the user's to look at: it is neither
    // written through nor replaced.
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            m_lastError = QFile::decodeName(target) + QStringLiteral(" is not a regular file; it is left as it is");
            return false;
        }
        if (static_cast<std::uint64_t>(existing.st_size) > kMaxBytes) {
            m_lastError = QStringLiteral("%1 is larger than %2 bytes; it is left as it is")
                              .arg(QFile::decodeName(target))
                              .arg(kMaxBytes);
            return false;
        }
    }
    // Under the lock no other writer is busy, so a temporary file left now was
    // left by a writer that died.
    if (m_lockFd >= 0)
        removeStaleTemporaries(target);
    QByteArray tempPath = target + kTempSuffix + "XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("cannot write in the folder of", target);
    // A rewrite keeps the file's permissions; a new file is private to the user.
    struct stat st {};
    const mode_t mode = ::stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const bool written = writeAll(fd, contents.constData(), contents.size()) && ::fchmod(fd, mode) == 0
                         && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tempPath.constData(), target.constData()) != 0) {
        fail("cannot write", target);
        ::unlink(tempPath.constData());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
