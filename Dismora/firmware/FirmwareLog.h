// The firmware engine's step log: free-form lines to the system log (syslog,
// debug priority). A test may add a listener to see the lines as well.
// Warnings are what the user must hear of (a package file refused and why):
// they go to the system log at warning priority and to the warning sink,
// which the application points at its own log.
#pragma once

#include <functional>
#include <string>

namespace dmr::fw {

class FirmwareLog {
public:
    static void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Lines printed on standard output by the chip updaters' traces.
    static void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Every line also goes to the listener (null: none). Not for hot paths.
    static void setListener(std::function<void(const std::string&)> listener);
    // Every warning also goes to the sink (null: none).
    static void setWarningSink(std::function<void(const std::string&)> sink);
};

}  // namespace dmr::fw
