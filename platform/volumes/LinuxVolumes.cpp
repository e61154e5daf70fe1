/*
 * Joins udev's block devices to the mount table by device number to find where one USB device's
 * file systems are mounted. mountedVolumes also mounts, through m_mounter, those that nothing has
 * mounted yet. The volumes it returns are snapshots, so eject first checks with isMountOf that the
 * volume still holds. Both use belongsTo and wholeFileSystemMount, so the same rules decide what
 * is listed and what may be powered off.
 */
#include "platform/volumes/LinuxVolumes.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/volumes/MountTable.h"

namespace dmr {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

int hexAttribute(udev_device* device, const char* name)
{
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 16);
    // -1 stands for a missing, unreadable or too large value. No 16-bit ID equals it, so belongsTo
    // then finds no match; "0bda" gives 0x0BDA.
    return end != text && value >= 0 && value <= 0xFFFF ? static_cast<int>(value) : -1;
}

// True when the block device lies below the USB device vendorId:productId.
bool belongsTo(udev_device* block, std::uint16_t vendorId, std::uint16_t productId)
{
    // The parent is owned by the child; it is not unreferenced.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(block, "usb", "usb_device");
    return usb && hexAttribute(usb, "idVendor") == vendorId && hexAttribute(usb, "idProduct") == productId;
}

bool wholeFileSystemMount(const MountEntry& e, dev_t device)
{
    // A file system mounted at "/" is the running system's own and is not offered as a drive.
    return e.major == major(device) && e.minor == minor(device) && e.root == "/" && e.mountPoint != "/";
}

}  // namespace

std::vector<RemovableVolume> LinuxVolumes::mountedVolumes(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<RemovableVolume> out;
    UdevPtr<udev> u(udev_new());
    if (!u)
        return out;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    // A failed scan returns before keepOnly: an empty set there would make the mounter forget its
    // nodes and mount again what the user had unmounted.
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "block") < 0 || udev_enumerate_scan_devices(e.get()) < 0)
        return out;
    std::vector<MountEntry> mounts = MountTable::current();
    std::vector<UdevPtr<udev_device>> blocks;
    std::set<std::string> present;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        UdevPtr<udev_device> block(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (block && udev_device_get_devnode(block.get())) {
            // Nodes of other devices count too, since the mounter is shared by calls for other
            // IDs.
            present.insert(udev_device_get_devnode(block.get()));
            blocks.push_back(std::move(block));
        }
    }
    // A drive gone from its node (ejected, unplugged) is mounted again when
    // it comes back there.
    m_mounter.keepOnly(present);
    for (const UdevPtr<udev_device>& block : blocks) {
        if (!belongsTo(block.get(), vendorId, productId))
            continue;
        const std::string node = udev_device_get_devnode(block.get());
        const dev_t number = udev_device_get_devnum(block.get());
        auto addMounts = [&] {
            const std::size_t before = out.size();
            for (const MountEntry& m : mounts) {
                // A mount hidden under a later one at the same point is skipped. Comparing
                // addresses works because visibleAt returns a pointer into mounts itself.
                if (wholeFileSystemMount(m, number) && MountTable::visibleAt(mounts, m.mountPoint) == &m)
                    out.push_back({node, vendorId, productId, m.mountPoint});
            }
            return out.size() != before;
        };
        if (addMounts())
            continue;
        // Without a desktop automounter the drive stays unmounted: mount its
        // file system the way the desktop would.
        const char* usage = udev_device_get_property_value(block.get(), "ID_FS_USAGE");
        if (!usage || std::strcmp(usage, "filesystem") != 0)
            continue;
        std::string error;
        // Empty without an error means that the node was mounted before and has been unmounted
        // since, so nothing is printed.
        if (m_mounter.mount(node, &error).empty()) {
            if (!error.empty())
                std::fprintf(stderr, "The monitor's drive %s cannot be mounted: %s\n", node.c_str(), error.c_str());
            continue;
        }
        // The table was read before this mount, so it is read again; addMounts captures it by
        // reference and sees the new one.
        mounts = MountTable::current();
        addMounts();
    }
    return out;
}

bool LinuxVolumes::isMountOf(const RemovableVolume& volume)
{
    struct stat node {};
    if (volume.mountPoint.empty() || ::stat(volume.device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode))
        return false;
    UdevPtr<udev> u(udev_new());
    // Goes by the number behind the node now, so a node name taken over by a device with other IDs
    // is turned down.
    UdevPtr<udev_device> block(u ? udev_device_new_from_devnum(u.get(), 'b', node.st_rdev) : nullptr);
    if (!block || !belongsTo(block.get(), volume.vendorId, volume.productId))
        return false;
    const std::vector<MountEntry> mounts = MountTable::current();
    const MountEntry* visible = MountTable::visibleAt(mounts, volume.mountPoint);
    return visible && wholeFileSystemMount(*visible, node.st_rdev);
}

std::optional<std::uint64_t> LinuxVolumes::freeBytes(const RemovableVolume& volume)
{
    struct statvfs fs {};
    if (volume.mountPoint.empty() || ::statvfs(volume.mountPoint.c_str(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes open to ordinary users: 1000 blocks of 4096 give
    // 4096000 bytes. Both are widened first so that the product is 64-bit.
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

bool LinuxVolumes::eject(const RemovableVolume& volume, std::string* error)
{
    // Powering off takes the whole drive away: only the drive whose mount
    // this still is may go.
    const bool stillItsMount = isMountOf(volume);
    if (!stillItsMount && error)
        *error = volume.mountPoint + " is no longer a mount of " + volume.device;
    return m_mounter.eject(volume.device, stillItsMount, error);
}

}  // namespace dmr
