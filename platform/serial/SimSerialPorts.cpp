#include "platform/serial/SimSerialPorts.h"

#include "sim/WorldAccess.h"

namespace dmr {
bool SimSerialPorts::list(std::vector<SerialDevice>& out)
{
    out.clear();
    std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connectOrReport("serial ports");
    std::vector<dmrsim::SerialPort> ports;
    if (!world || world->serialPorts(&ports) != dmrsim::kOk)
        return false;
    for (const dmrsim::SerialPort& port : ports) {
        SerialDevice device;
        device.ttyDevice = port.ttyDevice.substr(0, kMaxNameLength);
        device.calloutPath = port.calloutDevice;
        device.openPath = port.devicePath;
        out.push_back(std::move(device));
    }
    return true;
}

}  // namespace dmr
