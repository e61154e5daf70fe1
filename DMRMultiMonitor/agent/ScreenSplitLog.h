#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

// The layout log of the window tracker and the layout engine: every message
// goes to standard error and to "ScreenSplit.log" in the suite's log folder,
// one line each with time, host, process, level and text. The file is made
// private to the user (0600), appended to across runs and by every agent at
// once, and kept bounded: once it passes the size limit it becomes
// "ScreenSplit.log.1" (replacing the older one) and a new file is started.
class ScreenSplitLog {
public:
    static constexpr int kLevelError = 3;
    static constexpr int kLevelDebug = 7;
    static constexpr std::int64_t kDefaultMaxBytes = 1024 * 1024;

    // The file is opened on the first message; a folder or file that cannot be
    // made is reported on the system log once, and standard error still gets
    // every message.
    explicit ScreenSplitLog(std::string filePath, std::int64_t maxBytes = kDefaultMaxBytes, int errorFd = 2);
    ~ScreenSplitLog();
    ScreenSplitLog(const ScreenSplitLog&) = delete;
    ScreenSplitLog& operator=(const ScreenSplitLog&) = delete;

    void logv(int level, const char* format, va_list args);
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The process's log, in the suite's log folder.
    static ScreenSplitLog& shared();

private:
    void setUp();
    void write(const std::string& line);
    void rotateIfNeeded();
    void reopenIfReplaced();

    std::string m_path;
    std::int64_t m_maxBytes;
    int m_errorFd;
    int m_fd = -1;
    bool m_ready = false;
    std::mutex m_mutex;
};

void ScreenSplitLogv(int level, const char* format, va_list args);
void ScreenSplitLogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Also writes the text to the system log first.
void ScreenSplitLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
