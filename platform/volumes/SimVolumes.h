// Volumes on the virtual world: the world's USB drives that are on the bus,
// in process or through dmr-sim.
#pragma once

#include <memory>

#include "platform/volumes/Volumes.h"
#include "sim/WorldAccess.h"

namespace dmr {

class SimVolumes final : public Volumes {
public:
    std::vector<RemovableVolume> mountedVolumes(std::uint16_t vendorId, std::uint16_t productId) override;
    bool isMountOf(const RemovableVolume& volume) override;
    std::optional<std::uint64_t> freeBytes(const RemovableVolume& volume) override;
    bool eject(const RemovableVolume& volume, std::string* error) override;

private:
    std::shared_ptr<dmrsim::WorldAccess> world();
    // The world's record of the volume's drive while it is on the bus and
    // mounted where the volume says.
    std::optional<dmrsim::UsbVolumeRecord> recordOf(const RemovableVolume& volume);
};

}  // namespace dmr
