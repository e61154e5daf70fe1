// The firmware engine's step log: free-form lines to the system log (syslog,
// debug priority). A test may add a listener to see the lines as well.
#pragma once

#include <functional>
#include <string>

namespace dmr::fw {

class FirmwareLog {
public:
    static void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Lines printed on standard output by the chip updaters' traces.
    static void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Every line also goes to the listener (null: none). Not for hot paths.
    static void setListener(std::function<void(const std::string&)> listener);
};

}  // namespace dmr::fw
