// The wire under one display: raw I2C transactions on its bus and the bus's
// exclusive lock. A backend gives each display one channel; the display and
// its information object share it, so it outlives the manager that made it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corbisel {

class BusChannel {
public:
    virtual ~BusChannel() = default;

    // One write transaction to a 7-bit address. Returns a Corbisel result code.
    virtual int write(std::uint8_t address, const std::uint8_t* data, std::size_t length) = 0;
    // One read transaction; *received is what the bus delivered.
    virtual int read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received) = 0;

    virtual int lock() = 0;
    virtual int unlock() = 0;

    // The time a DDC/CI device needs between a request and its reply.
    virtual void awaitReply(int ms) = 0;
};

}  // namespace Corbisel
