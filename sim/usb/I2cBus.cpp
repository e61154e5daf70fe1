/*
 * Routes each transfer to the device stored under its 7-bit address; an empty address fails just
 * like a device that refuses. RelayI2cDevice stands on the bus like any other device but hands its
 * transfers to functions given at construction.
 */
#include "sim/usb/I2cBus.h"

#include <utility>

namespace dmrsim {

void I2cBus::attach(std::uint8_t address7, std::shared_ptr<I2cDevice> device)
{
    // A device already at this address is replaced.
    m_devices[address7] = std::move(device);
}

std::shared_ptr<I2cDevice> I2cBus::device(std::uint8_t address7) const
{
    const auto it = m_devices.find(address7);
    return it == m_devices.end() ? nullptr : it->second;
}

bool I2cBus::write(std::uint8_t address7, const std::uint8_t* data, std::size_t length)
{
    // The local shared pointer keeps the device alive for the whole call, even if it is replaced
    // on the bus meanwhile.
    const auto dev = device(address7);
    return dev && dev->write(data, length);
}

bool I2cBus::read(std::uint8_t address7, const std::uint8_t* prefix, std::size_t prefixLength,
                  std::uint8_t* out, std::size_t length)
{
    const auto dev = device(address7);
    return dev && dev->read(prefix, prefixLength, out, length);
}

RelayI2cDevice::RelayI2cDevice(WriteFn write, ReadFn read, SetVcpFn setVcp)
    : m_write(std::move(write))
    , m_read(std::move(read))
    , m_setVcp(std::move(setVcp))
{
}

void RelayI2cDevice::setMonitorVcp(std::uint8_t code, std::uint16_t value)
{
    if (m_setVcp)
        m_setVcp(code, value);
}

bool RelayI2cDevice::write(const std::uint8_t* data, std::size_t length)
{
    // Unlike m_setVcp, m_write and m_read are called unchecked; an empty std::function throws
    // here.
    return m_write(data, length);
}

bool RelayI2cDevice::read(const std::uint8_t*, std::size_t, std::uint8_t* out, std::size_t length)
{
    return m_read(out, length);
}

}  // namespace dmrsim
