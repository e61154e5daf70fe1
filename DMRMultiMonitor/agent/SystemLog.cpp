#include "DMRMultiMonitor/agent/SystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

std::string SystemLog::processName()
{
    char path[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string full = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "DMRMultiMonitor";
    return full.substr(full.find_last_of('/') + 1);
}

void SystemLog::write(const char* format, ...)
{
    static std::mutex mutex;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s[%d]: %s\n", processName().c_str(), static_cast<int>(::getpid()), text);
}
