#pragma once

// The agent's plain diagnostic lines: one line per call on standard error,
// which the session's journal keeps. Safe from any thread.
class SystemLog {
public:
    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
