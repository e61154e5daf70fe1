#pragma once

#include "platform/display/DisplayServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dmr {

// A display's own I2C service on the second road: raw writes and reads to a
// chip address of one external display, with the data address (the DDC/CI
// source byte) sent ahead of the payload. The main application speaks single
// VCP values through it without opening the SDK.
class DisplayI2C {
public:
    enum Result : int {
        kOk = 0,
        kErrNoDisplay = 1,  // no such display, or it has no I2C channel
        kErrIo = 2,         // the transfer failed or nothing answered
    };

    virtual ~DisplayI2C();

    virtual int write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress,
                      const std::uint8_t* data, std::size_t length) = 0;
    // Fills buffer with up to length bytes; *received tells how many came.
    virtual int read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
                     std::size_t* received) = 0;

    // The display behind the ordinal-th display service (1-based, in registry
    // order, counting the services that carry an "EDID UUID"), matched to an
    // active display by its product attributes; 0 when there is none.
    static std::uint32_t displayForServiceOrdinal(int ordinal, const DisplayServices& services);

    // The backend that DISMORA_BACKEND selects, made on first use.
    static std::shared_ptr<DisplayI2C> instance();
    // Tests put a backend in place; nullptr restores the default.
    static void setInstance(std::shared_ptr<DisplayI2C> i2c);
};

}  // namespace dmr
