#include "platform/i2c/LinuxDisplayI2C.h"

#include "libs/Corbisel/src/LinuxBackend.h"

#include <Corbisel/Corbisel.h>

#include <vector>

namespace dmr {

LinuxDisplayI2C::LinuxDisplayI2C()
    : LinuxDisplayI2C(std::make_unique<Corbisel::LinuxBackend>(Corbisel::LinuxBackend::defaultOptions()))
{
}

LinuxDisplayI2C::LinuxDisplayI2C(std::unique_ptr<Corbisel::DeviceBackend> backend)
    : m_backend(std::move(backend))
{
}

LinuxDisplayI2C::~LinuxDisplayI2C() = default;

std::shared_ptr<Corbisel::BusChannel> LinuxDisplayI2C::channel(std::uint32_t displayId)
{
    // Connectors come and go; each transfer looks the display up again.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Corbisel::DisplayRecord> records;
    if (m_backend->enumerate(false, &records) != 0)
        return nullptr;
    for (const Corbisel::DisplayRecord& r : records) {
        if (r.id == displayId)
            return r.channel;
    }
    return nullptr;
}

int LinuxDisplayI2C::write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress,
                           const std::uint8_t* data, std::size_t length)
{
    const auto bus = channel(displayId);
    if (!bus)
        return kErrNoDisplay;
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 1);
    frame.push_back(dataAddress);
    frame.insert(frame.end(), data, data + length);
    return bus->write(chipAddress, frame.data(), frame.size()) == 0 ? kOk : kErrIo;
}

int LinuxDisplayI2C::read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
                          std::size_t* received)
{
    *received = 0;
    const auto bus = channel(displayId);
    if (!bus)
        return kErrNoDisplay;
    return bus->read(chipAddress, buffer, length, received) == 0 ? kOk : kErrIo;
}

}  // namespace dmr
