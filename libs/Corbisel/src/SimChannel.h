#pragma once

#include <cstdint>
#include <memory>

#include "BusChannel.h"

namespace dmrsim {
class WorldAccess;
}

namespace Corbisel {

// A display's bus in the virtual world. Bytes pass through untouched: the
// virtual monitor builds every reply, fault and adapter packet itself.
class SimChannel final : public BusChannel {
public:
    SimChannel(std::shared_ptr<dmrsim::WorldAccess> world, std::uint32_t worldDisplayId);

    int write(std::uint8_t address, const std::uint8_t* data, std::size_t length) override;
    int read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received) override;
    int lock() override;
    int unlock() override;
    // The virtual monitor has its reply ready at once (its own latency and
    // delay faults act inside the world).
    void awaitReply(int ms) override;

    // A result of the virtual world as a Corbisel result code.
    static int fromWorld(int result);

private:
    const std::shared_ptr<dmrsim::WorldAccess> m_world;
    const std::uint32_t m_displayId;
};

}  // namespace Corbisel
