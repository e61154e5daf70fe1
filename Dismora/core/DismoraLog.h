#pragma once

#include <QtGlobal>

#include <mutex>
#include <string>

// Dismora's log: Qt's messages on standard error, at most one line for a
// routine command-line request at the default level (the chatter of the
// server is debug, off unless QT_LOGGING_RULES asks for it).
//
// When standard error is a regular file (DMRCLI's run hands Dismora its log
// file so, and so does a shell's redirect) the file is kept bounded: once it
// passes its limit its content becomes "<file>.1", the one older copy kept,
// and the file starts again empty. The agents Dismora starts write to the
// same open file, which they inherit; so the file is cut in place, not
// renamed, and every writer of it appends, going on at its new end. Lines an
// agent writes while the copy is made may be lost; none is ever cut in two
// by the copy, since every writer appends whole lines in one write.
class LogBound {
public:
    // fd: the descriptor whose file is kept under limitBytes.
    LogBound(int fd, qint64 limitBytes);

    // Whether the descriptor is a regular file, and so bounded at all.
    bool bounded() const { return m_bounded; }
    // After a write: cuts the file when it has passed the limit. Any thread.
    void keepBounded();

private:
    void rotate();

    int m_fd;
    qint64 m_limit;
    bool m_bounded = false;
    std::mutex m_mutex;
};

namespace DismoraLog {

constexpr qint64 kDefaultLimitBytes = 4 * 1024 * 1024;

// At the start of main: the default level and the bound of standard error
// (its limit from DISMORA_LOG_LIMIT_BYTES when that is a positive number,
// which only tests set).
void install();

}  // namespace DismoraLog
