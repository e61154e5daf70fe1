#include "shared/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

}  // namespace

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
    const QByteArray lockPath = m_path + ".lock";
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool AtomicFile::exists() const
{
    struct stat st {};
    return ::stat(m_path.constData(), &st) == 0;
}

bool AtomicFile::read(QByteArray* contents) const
{
    QFile file(QFile::decodeName(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *contents = file.readAll();
    return file.error() == QFileDevice::NoError;
}

void AtomicFile::removeStaleTemporaries() const
{
    const QFileInfo info(QFile::decodeName(m_path));
    QDir folder = info.dir();
    const QStringList stale = folder.entryList({info.fileName() + kTempSuffix + "??????"}, QDir::Files | QDir::Hidden);
    for (const QString& name : stale)
        folder.remove(name);
}

bool AtomicFile::replace(const QByteArray& contents)
{
    // Under the lock no other writer is busy, so a temporary file left now was
    // left by a writer that died.
    if (m_lockFd >= 0)
        removeStaleTemporaries();
    QByteArray tempPath = m_path + kTempSuffix + "XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // A rewrite keeps the file's permissions; a new file is private to the user.
    struct stat st {};
    const mode_t mode = ::stat(m_path.constData(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const bool written = writeAll(fd, contents.constData(), contents.size()) && ::fchmod(fd, mode) == 0
                         && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tempPath.constData(), m_path.constData()) != 0) {
        ::unlink(tempPath.constData());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folderOf(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
