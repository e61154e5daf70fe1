/*
 * Answers for USB drives from the simulated world's volume records, which are read anew at each
 * call. A volume's device holds the record's key as decimal text, not a device node. recordOf
 * finds the record again from it, and the mount check, the free space and the eject all build on
 * that match.
 */
#include "platform/volumes/SimVolumes.h"

#include <string>

#include "sim/SimTypes.h"

namespace dmr {

std::shared_ptr<dmrsim::WorldAccess> SimVolumes::world()
{
    return dmrsim::WorldAccess::connectOrReport("the monitor's USB drive");
}

std::vector<RemovableVolume> SimVolumes::mountedVolumes(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<RemovableVolume> out;
    std::vector<dmrsim::UsbVolumeRecord> records;
    const auto w = world();
    if (!w || w->usbVolumes(&records) != dmrsim::kOk)
        return out;
    for (const auto& r : records) {
        if (r.vendorId == vendorId && r.productId == productId && !r.mountPoint.empty())
            out.push_back({std::to_string(r.key), r.vendorId, r.productId, r.mountPoint});
    }
    return out;
}

std::optional<dmrsim::UsbVolumeRecord> SimVolumes::recordOf(const RemovableVolume& volume)
{
    std::vector<dmrsim::UsbVolumeRecord> records;
    const auto w = world();
    // A record of an unmounted drive has an empty mount point, which an empty one here would
    // match, so it is refused first.
    if (volume.mountPoint.empty() || !w || w->usbVolumes(&records) != dmrsim::kOk)
        return std::nullopt;
    for (const auto& r : records) {
        // A drive now mounted elsewhere no longer matches, even under the same key.
        if (std::to_string(r.key) == volume.device && r.vendorId == volume.vendorId && r.productId == volume.productId
            && r.mountPoint == volume.mountPoint)
            return r;
    }
    return std::nullopt;
}

bool SimVolumes::isMountOf(const RemovableVolume& volume)
{
    return recordOf(volume).has_value();
}

std::optional<std::uint64_t> SimVolumes::freeBytes(const RemovableVolume& volume)
{
    const auto record = recordOf(volume);
    return record ? std::optional<std::uint64_t>(record->freeBytes) : std::nullopt;
}

bool SimVolumes::eject(const RemovableVolume& volume, std::string* error)
{
    const auto record = recordOf(volume);
    const auto w = world();
    // No record, no world and a refused eject share one message.
    if (!record || !w || w->usbEject(record->key) != dmrsim::kOk) {
        if (error)
            *error = "the drive is not on the bus";
        return false;
    }
    return true;
}

}  // namespace dmr
