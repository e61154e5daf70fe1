#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

#include <sys/types.h>

// A file that several processes read, change and rewrite. lock() takes an
// exclusive advisory lock on "<file>.lock" beside it for the object's lifetime;
// replace() writes new contents to a temporary file in the same folder, syncs
// it and renames it over the file, so readers see the old or the new contents
// and never a part of either. Temporary files of a writer that died are
// removed by the next writer that holds the lock. When the file is a symbolic
// link, the link stays and its target is replaced (and locked); a lock file
// that is a link is refused.
//
// Only a regular file of at most kMaxBytes is read, without blocking on a
// FIFO; one that is not so is neither read nor replaced. The lock is waited
// for at most kLockWaitMs (on the process clock), then lock() fails.
class AtomicFile {
public:
    // Far above what the suite's property lists and history reach.
    static constexpr std::uint64_t kMaxBytes = 16 << 20;
    static constexpr int kLockWaitMs = 1000;

    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False, with the reason, when the lock is not had within kLockWaitMs.
    bool lock();
    bool exists() const;
    // False when the file is missing, cannot be read, is no regular file or
    // is larger than kMaxBytes.
    bool read(QByteArray* contents) const;
    // False, leaving it as it is, when what stands at the path is no regular
    // file of at most kMaxBytes.
    bool replace(const QByteArray& contents);
    // Removes the temporary files of writers that died; needs the lock.
    void removeLeftovers() const;
    // Why the last lock(), read() or replace() failed, for messages.
    QString lastError() const { return m_lastError; }

private:
    bool waitForLock(int fd, const QByteArray& lockPath, std::pair<dev_t, ino_t> lockFile);
    bool pollForLock(int fd, const QByteArray& lockPath);
    static QString heldElsewhere(const QByteArray& lockPath);
    void removeStaleTemporaries(const QByteArray& target) const;
    bool fail(const char* what, const QByteArray& path) const;

    static constexpr int kLockPollMs = 10;

    QByteArray m_path;
    int m_lockFd = -1;
    mutable QString m_lastError;
};
