/*
 * Formats log lines and passes them to the system log or standard output, and to an optional
 * listener. Warnings go to a separate sink as well. One mutex guards both callbacks and is held
 * while they run, so neither may log or replace a callback from inside its call.
 */
#include "Dismora/firmware/FirmwareLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <vector>

namespace dmr::fw {
namespace {

std::mutex& listenerMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& listener()
{
    static std::function<void(const std::string&)> l;
    return l;
}

std::function<void(const std::string&)>& warningSink()
{
    static std::function<void(const std::string&)> s;
    return s;
}

// Formats into 512 bytes first; vsnprintf answers the full length without the terminator, so a
// text of 600 characters resizes to 601 and is formatted again. The first pass uses a copy because
// it consumes the arguments the second pass needs. A formatting error gives an empty text.
std::string formatted(const char* format, va_list args)
{
    std::vector<char> buffer(512);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<std::size_t>(n) >= buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void tell(const char* text, va_list args)
{
    std::lock_guard<std::mutex> lock(listenerMutex());
    // The text is formatted only when someone listens.
    if (listener())
        listener()(formatted(text, args));
}

}  // namespace

void FirmwareLog::line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsyslog uses up args, so the listener needs its own copy, taken beforehand.
    va_copy(copy, args);
    vsyslog(LOG_USER | LOG_DEBUG, format, args);
    tell(format, copy);
    va_end(copy);
    va_end(args);
}

void FirmwareLog::warning(const char* text, ...)
{
    va_list args;
    va_start(args, text);
    const std::string line = formatted(text, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign in it is not read as a format
    // again.
    syslog(LOG_USER | LOG_WARNING, "%s", line.c_str());
    std::lock_guard<std::mutex> lock(listenerMutex());
    if (listener())
        listener()(line);
    if (warningSink())
        warningSink()(line);
}

void FirmwareLog::trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    std::vprintf(format, args);
    tell(format, copy);
    va_end(copy);
    va_end(args);
}

void FirmwareLog::setListener(std::function<void(const std::string&)> l)
{
    std::lock_guard<std::mutex> lock(listenerMutex());
    listener() = std::move(l);
}

void FirmwareLog::setWarningSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(listenerMutex());
    warningSink() = std::move(sink);
}

}  // namespace dmr::fw
