/*
 * Sends tagged lines to LogMessages, as given or formatted first, and narrows wide names to ASCII.
 */
#include "Log.h"

#include <Mirefold/Mirefold.h>

#include <cstdarg>
#include <cstdio>

namespace vantoric {

const char* const kTagApp = "APP:: ";
const char* const kTagStack = "DDCSTACK:: ";
const char* const kTagTalvane = "TL:: ";

void log(const char* tag, int level, const char* text)
{
    LogMessages(tag, level, text);
}

void logf(const char* tag, int level, const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogMessages(tag, level, line);
}

void narrowName(const wchar_t* name, char* out, unsigned size)
{
    // With size 0 there is no room even for the terminator.
    if (size == 0)
        return;
    // The n + 1 bound reserves the terminator's place: size 4 keeps three letters of a five-letter
    // name.
    unsigned n = 0;
    for (; name && name[n] != L'\0' && n + 1 < size; ++n)
        out[n] = (name[n] > 0 && name[n] < 0x80) ? static_cast<char>(name[n]) : '?';
    out[n] = '\0';
}

}  // namespace vantoric
