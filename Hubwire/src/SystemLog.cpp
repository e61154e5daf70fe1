/*
 * Hands printf-style lines to vsyslog, with the variable arguments as a va_list.
 */
#include "Hubwire/src/SystemLog.h"

#include <cstdarg>
#include <syslog.h>

namespace hubwire {

void SystemLog::line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsyslog(LOG_USER | LOG_DEBUG, format, args);
    va_end(args);
}

}  // namespace hubwire
