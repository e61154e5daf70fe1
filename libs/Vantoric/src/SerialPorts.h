// The machine's serial devices, from the backend the suite runs on: the TTY
// class folder of sysfs on Linux (root redirectable with DISMORA_SYSFS_TTY),
// the virtual world's serial ports otherwise.
#pragma once

#include <string>
#include <vector>

namespace vantoric {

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
    // False when the devices cannot be listed at all.
    static bool list(std::vector<SerialDevice>& out);

    static std::string sysfsRoot();
    // Every TTY of `root` that sits on a device, in name order; device nodes
    // are taken from devDir.
    static bool scanSysfs(const std::string& root, const std::string& devDir, std::vector<SerialDevice>& out);

    // A name that may be appended to a folder: not empty, no "/", no "..".
    static bool isPlainName(const std::string& name);

private:
    static bool fromWorld(std::vector<SerialDevice>& out);
};

}  // namespace vantoric
