// Hubwire's diagnostic lines go to the system log (syslog, debug priority);
// the transport's request traces go to standard output.
#pragma once

namespace hubwire {

class SystemLog {
public:
    static void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace hubwire
