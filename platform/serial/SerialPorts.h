// The machine's serial devices, from the backend the suite runs on: the TTY
// class folder of sysfs on Linux, the virtual world's serial ports otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dmr {

struct SerialDevice {
    // The name the device reports: on Linux the USB product text followed by
    // the USB serial text (the kernel name when the device is not on USB).
    std::string ttyDevice;
    std::string calloutPath;
    // The node to open to see that the port is there.
    std::string openPath;
};

class SerialPorts {
public:
    // A reported name is read as the platform reads a registry text: at most 255 characters.
    static constexpr std::size_t kMaxNameLength = 255;

    virtual ~SerialPorts() = default;

    // Every serial device now, in the backend's order; false when the
    // devices cannot be listed at all.
    virtual bool list(std::vector<SerialDevice>& out) = 0;

    // The service of the backend DISMORA_BACKEND selects, made on first use.
    static SerialPorts& instance();

    // A name that may be appended to a folder: not empty, no "/", no "..".
    static bool isPlainName(const std::string& name);
};

}  // namespace dmr
