// The I2C bus of each of this machine's own displays, by display ID, for the
// code in this tree that speaks to a display's I2C service itself rather than
// through the COM-like contract: the Linux backend's channels, each a
// connected DRM connector's i2c-dev node. It lives in the static device-access
// library; the shared library exports the contract alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corbisel {

class DisplayBuses {
public:
    virtual ~DisplayBuses() = default;

    // One write or read transaction to a 7-bit address on the display's
    // bus. Returns a Corbisel result code: kErrNoDisplay when no connected
    // display has the ID. Displays come and go: each transfer looks the
    // display up again.
    virtual int write(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                      std::size_t length) = 0;
    virtual int read(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                     std::size_t* received) = 0;

    // The machine's displays as the Linux backend finds them
    // (DISMORA_SYSFS_DRM, DISMORA_DEV_ROOT).
    static std::unique_ptr<DisplayBuses> linuxDisplays();
};

}  // namespace Corbisel
