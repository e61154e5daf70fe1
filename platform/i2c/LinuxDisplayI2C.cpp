/*
 * Carries a display's I2C traffic over the Corbisel library's buses, putting the source byte ahead
 * of written data and translating the library's results into those of DisplayI2C.
 */
#include "platform/i2c/LinuxDisplayI2C.h"

#include <Corbisel/Corbisel.h>
#include <Corbisel/DisplayBuses.h>

#include <vector>

namespace dmr {
namespace {

// Only a missing display keeps its own code; other failures, such as a missing acknowledge, all
// become kErrIo.
int resultOf(int corbisel)
{
    if (corbisel == Corbisel::kResultOk)
        return DisplayI2C::kOk;
    return corbisel == Corbisel::kErrNoDisplay ? DisplayI2C::kErrNoDisplay : DisplayI2C::kErrIo;
}

}  // namespace

LinuxDisplayI2C::LinuxDisplayI2C()
    : LinuxDisplayI2C(Corbisel::DisplayBuses::linuxDisplays())
{
}

LinuxDisplayI2C::LinuxDisplayI2C(std::unique_ptr<Corbisel::DisplayBuses> buses)
    : m_buses(std::move(buses))
{
}

LinuxDisplayI2C::~LinuxDisplayI2C() = default;

int LinuxDisplayI2C::write(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t dataAddress,
                           const std::uint8_t* data, std::size_t length)
{
    // Source byte and payload go out in a single write: 0x51 with 82 01 10 AC is sent as 51 82 01
    // 10 AC.
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 1);
    frame.push_back(dataAddress);
    frame.insert(frame.end(), data, data + length);
    return resultOf(m_buses->write(displayId, chipAddress, frame.data(), frame.size()));
}

int LinuxDisplayI2C::read(std::uint32_t displayId, std::uint8_t chipAddress, std::uint8_t* buffer, std::size_t length,
                          std::size_t* received)
{
    *received = 0;
    return resultOf(m_buses->read(displayId, chipAddress, buffer, length, received));
}

}  // namespace dmr
