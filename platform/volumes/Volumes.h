// The monitor's USB drive as the suite meets it: the mounted file systems of
// one USB device (by vendor and product ID), whether a mount point is still
// that device's own, the free space there, and ejecting it. On Linux the
// devices come from udev, the mounts from /proc/self/mountinfo, and the eject
// is udisks2's unmount and power-off over the system bus; on the virtual
// backend they are the world's drives. The firmware delivery empties parts of
// what it finds, so only file systems of the named USB device are ever
// listed, never a mount of another disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dmr {

struct RemovableVolume {
    // The block device node on Linux ("/dev/sdb1"); the drive's key in the
    // virtual world.
    std::string device;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string mountPoint;
};

class Volumes {
public:
    virtual ~Volumes();

    // The mounted file systems of the USB device vendorId:productId now, in
    // the order the system lists them.
    virtual std::vector<RemovableVolume> mountedVolumes(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // True while the volume's mount point is still a mount of that same
    // device of that USB device (and not the root).
    virtual bool isMountOf(const RemovableVolume& volume) = 0;
    // Bytes an ordinary writer may still store on the volume; none when
    // that cannot be read.
    virtual std::optional<std::uint64_t> freeBytes(const RemovableVolume& volume) = 0;
    // Unmounts the volume and powers its drive off; false with why.
    virtual bool eject(const RemovableVolume& volume, std::string* error) = 0;

    // The backend that DISMORA_BACKEND selects, made on first use, or the
    // one a test installed.
    static std::shared_ptr<Volumes> instance();
    // Null puts the backend's own back on next use.
    static void setInstance(std::shared_ptr<Volumes> volumes);
};

}  // namespace dmr
