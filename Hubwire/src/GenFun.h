// Small utilities of Hubwire: the trace log, where every diagnostic line of
// the bridge goes (device searches, opens and closes, update steps and
// failures, transfer errors), a file's size and a hexadecimal digit.
#pragma once

#include <cstdint>
#include <string>

namespace hubwire {

class GenFun {
public:
    // Appends one line to the trace log (a line feed is added unless the text
    // ends with one), creating the log and its folder when missing. Lines over
    // 1023 characters are cut. Failures are ignored: the trace is a
    // diagnostic, never a reason to fail.
    static void AppendLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // $XDG_STATE_HOME/Dismora/Hubwire.log (default ~/.local/state/Dismora).
    static std::string TraceLogPath();

    // Size in bytes of the file, or 0xFFFFFFFF when it cannot be opened or is
    // not a regular file below 4 GiB (a FIFO is refused, not waited on).
    static std::uint32_t FileSize(const char* path);

    // '0'-'9', 'a'-'f' for 0 to 15; '\0' for any other value.
    static char HexDigit(unsigned value);
};

}  // namespace hubwire
