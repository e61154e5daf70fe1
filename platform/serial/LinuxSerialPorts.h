// Serial devices on Linux: the TTY class folder of sysfs (root redirectable
// with DISMORA_SYSFS_TTY), with the USB product and serial texts of the
// device a TTY sits on.
#pragma once

#include "platform/serial/SerialPorts.h"

namespace dmr {

class LinuxSerialPorts : public SerialPorts {
public:
    bool list(std::vector<SerialDevice>& out) override;

    static std::string sysfsRoot();
    // Every TTY of `root` that sits on a device, in name order; device nodes
    // are taken from devDir.
    static bool scanSysfs(const std::string& root, const std::string& devDir, std::vector<SerialDevice>& out);
};

}  // namespace dmr
