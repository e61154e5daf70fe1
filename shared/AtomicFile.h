#pragma once

#include <QByteArray>
#include <QString>

// A file that several processes read, change and rewrite. lock() takes an
// exclusive advisory lock on "<file>.lock" beside it for the object's lifetime;
// replace() writes new contents to a temporary file in the same folder, syncs
// it and renames it over the file, so readers see the old or the new contents
// and never a part of either. Temporary files of a writer that died are
// removed by the next writer that holds the lock. When the file is a symbolic
// link, the link stays and its target is replaced (and locked); a lock file
// that is a link is refused.
class AtomicFile {
public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool lock();
    bool exists() const;
    // False when the file is missing or cannot be read.
    bool read(QByteArray* contents) const;
    bool replace(const QByteArray& contents);
    // Removes the temporary files of writers that died; needs the lock.
    void removeLeftovers() const;
    // Why the last lock(), read() or replace() failed, for messages.
    QString lastError() const { return m_lastError; }

private:
    void removeStaleTemporaries(const QByteArray& target) const;
    bool fail(const char* what, const QByteArray& path) const;

    QByteArray m_path;
    int m_lockFd = -1;
    mutable QString m_lastError;
};
