/*
 * Formats a message of whatever length it needs and hands it to LogMessages; Fail also returns the
 * given code, so callers can log and return in one statement.
 */
#include "CEngineLog.h"

#include <Mirefold/Mirefold.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

void CEngineLog::Write(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
    if (needed > 0) {
        std::vsnprintf(text.data(), text.size(), format, args);
    }
    va_end(args);
    LogMessages("TL:: ", level, text.data());
}

std::uint32_t CEngineLog::Fail(std::uint32_t code, const char* text) {
    Write(kError, "%s", text);
    return code;
}
