/*
 * Formats a message into a fixed buffer, cutting it at 2047 characters, and prints it with the
 * process id under a process-wide lock.
 */
#include "DMRMultiMonitor/agent/SystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

void SystemLog::write(const char* format, ...)
{
    static std::mutex mutex;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "DMRMultiMonitor[%d]: %s\n", static_cast<int>(::getpid()), text);
}
