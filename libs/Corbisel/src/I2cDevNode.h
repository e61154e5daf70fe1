#pragma once

#include <memory>
#include <string>

#include "I2cDevice.h"

namespace Corbisel {

// An i2c-dev node (/dev/i2c-N): the address through the I2C_SLAVE ioctl,
// transactions through read() and write() of the raw bytes.
class I2cDevNode final : public I2cDevice {
public:
    // Refuses anything that is not a character device, so that a misdirected
    // device root never has frames written into an ordinary file.
    static int open(const std::string& path, std::unique_ptr<I2cDevice>* out);
    ~I2cDevNode() override;

    int selectAddress(std::uint8_t address) override;
    int write(const std::uint8_t* data, std::size_t length) override;
    int read(std::uint8_t* buffer, std::size_t length, std::size_t* received) override;

private:
    explicit I2cDevNode(int fd);

    const int m_fd;
};

}  // namespace Corbisel
