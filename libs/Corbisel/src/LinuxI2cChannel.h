#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BusChannel.h"
#include "BusLock.h"
#include "I2cDevice.h"

namespace Corbisel {

// A display's DDC channel on an i2c-dev bus. The device is opened on first
// use and kept; each transaction selects its address under the channel's
// mutex, so threads sharing the channel never mix addresses.
class LinuxI2cChannel final : public BusChannel {
public:
    using DeviceOpener = std::function<int(const std::string& path, std::unique_ptr<I2cDevice>* out)>;

    // An empty devicePath is a display without a DDC channel: every
    // operation answers kErrNoBus. accessDenied, when given, hears of every
    // open or lock the user may not make.
    LinuxI2cChannel(std::string devicePath, DeviceOpener opener, std::function<void()> accessDenied = {});

    int write(std::uint8_t address, const std::uint8_t* data, std::size_t length) override;
    int read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received) override;
    int lock() override;
    int unlock() override;
    void awaitReply(int ms) override;

private:
    // Call with m_mutex held.
    int prepare(std::uint8_t address);
    int checked(int result) const;

    const std::string m_devicePath;
    const DeviceOpener m_opener;
    const std::function<void()> m_accessDenied;
    BusLock m_busLock;
    std::mutex m_mutex;
    std::unique_ptr<I2cDevice> m_device;
    int m_address = -1;
};

}  // namespace Corbisel
