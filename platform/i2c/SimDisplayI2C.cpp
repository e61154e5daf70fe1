/*
 * Passes reads and writes to the virtual world, building the same frame as the hardware backend,
 * with the source byte first. The world pointer may be null, and each call then reports that there
 * is no display.
 */
#include "platform/i2c/SimDisplayI2C.h"

#include "sim/WorldAccess.h"

#include <vector>

namespace dmr {

SimDisplayI2C::SimDisplayI2C(std::shared_ptr<dmrsim::WorldAccess> world)
    : m_world(std::move(world))
{
}

int SimDisplayI2C::write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress,
                         const std::uint8_t* data, std::size_t length)
{
    if (!m_world)
        return kErrNoDisplay;
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 1);
    frame.push_back(dataAddress);
    frame.insert(frame.end(), data, data + length);
    const int rc = m_world->i2cWrite(displayId, chipAddress, frame.data(), frame.size());
    if (rc == dmrsim::kOk)
        return kOk;
    // The world has its own result codes, so they are mapped by name; whatever is neither success
    // nor a missing display counts as a failed transfer.
    return rc == dmrsim::kErrNoDisplay ? kErrNoDisplay : kErrIo;
}

int SimDisplayI2C::read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
                        std::size_t* received)
{
    *received = 0;
    // Checked after *received is cleared, so a caller without a world sees zero bytes as well as
    // the error.
    if (!m_world)
        return kErrNoDisplay;
    const int rc = m_world->i2cRead(displayId, chipAddress, buffer, length, received);
    if (rc == dmrsim::kOk)
        return kOk;
    return rc == dmrsim::kErrNoDisplay ? kErrNoDisplay : kErrIo;
}

}  // namespace dmr
