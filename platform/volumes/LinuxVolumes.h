// Volumes on Linux: block devices below the USB device from udev, their
// mounts from /proc/self/mountinfo (whole file systems only, not bind mounts
// of a folder), free space from statvfs, and the eject through udisks2 on the
// system bus.
#pragma once

#include "platform/volumes/Volumes.h"

namespace dmr {

class LinuxVolumes final : public Volumes {
public:
    std::vector<RemovableVolume> mountedVolumes(std::uint16_t vendorId, std::uint16_t productId) override;
    bool isMountOf(const RemovableVolume& volume) override;
    std::optional<std::uint64_t> freeBytes(const RemovableVolume& volume) override;
    bool eject(const RemovableVolume& volume, std::string* error) override;
};

}  // namespace dmr
