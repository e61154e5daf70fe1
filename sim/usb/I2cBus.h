// The I2C bus behind a virtual USB bridge: devices by 7-bit address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace dmrsim {

// One device on the bus. A write carries every byte after the address byte;
// a read first sends `prefix` (the register address, may be empty) and then
// reads `length` bytes after a repeated start. False is a NAK.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
    virtual bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
                      std::size_t length) = 0;
};

class I2cBus {
public:
    void attach(std::uint8_t address7, std::shared_ptr<I2cDevice> device);
    std::shared_ptr<I2cDevice> device(std::uint8_t address7) const;

    // False when nothing answers at the address or the device NAKs.
    bool write(std::uint8_t address7, const std::uint8_t* data, std::size_t length);
    bool read(std::uint8_t address7, const std::uint8_t* prefix, std::size_t prefixLength,
              std::uint8_t* out, std::size_t length);

private:
    std::map<std::uint8_t, std::shared_ptr<I2cDevice>> m_devices;
};

// A device whose transactions are carried elsewhere: a monitor's DDC/CI
// responder, in process or in the world daemon. A read does not forward the
// register prefix: a DDC/CI monitor answers a read with its pending reply.
// The monitor's own side (a VCP value its firmware sets, such as the version
// after a scaler update) goes through `setMonitorVcp` when one is given.
class RelayI2cDevice : public I2cDevice {
public:
    using WriteFn = std::function<bool(const std::uint8_t*, std::size_t)>;
    using ReadFn = std::function<bool(std::uint8_t*, std::size_t)>;
    using SetVcpFn = std::function<void(std::uint8_t code, std::uint16_t value)>;

    RelayI2cDevice(WriteFn write, ReadFn read, SetVcpFn setVcp = nullptr);

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;
    void setMonitorVcp(std::uint8_t code, std::uint16_t value);

private:
    WriteFn m_write;
    ReadFn m_read;
    SetVcpFn m_setVcp;
};

}  // namespace dmrsim
