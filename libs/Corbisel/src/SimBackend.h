#pragma once

#include <map>
#include <memory>

#include "DeviceBackend.h"

namespace dmrsim {
class WorldAccess;
}

namespace Corbisel {

// The virtual world's displays: the plugged ones by their world display ID,
// or in USB mode the monitors behind its USB virtual serial ports, by port
// number and with the USB adapter's ID.
class SimBackend final : public DeviceBackend {
public:
    // Reaches the world installed in this process, else the dmr-sim daemon;
    // kErrBackendUnavailable when neither is there.
    static int create(std::unique_ptr<DeviceBackend>* out);

    explicit SimBackend(std::shared_ptr<dmrsim::WorldAccess> world);

    const char* name() const override;
    int enumerate(bool usbMode, std::vector<DisplayRecord>* out) override;

    // The number at the start of a TTY name's last 8 characters, the way the
    // SDK numbers its ports; 0 when they do not start with a digit.
    static unsigned portNumber(const std::string& ttyDevice);

private:
    std::shared_ptr<BusChannel> channelFor(std::uint32_t worldDisplayId);

    const std::shared_ptr<dmrsim::WorldAccess> m_world;
    std::map<std::uint32_t, std::shared_ptr<BusChannel>> m_channels;
};

}  // namespace Corbisel
