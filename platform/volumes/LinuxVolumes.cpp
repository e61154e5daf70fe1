#include "platform/volumes/LinuxVolumes.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <cstdlib>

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
    return e.major == major(device) && e.minor == minor(device) && e.root == "/" && e.mountPoint != "/";
}

const char* const kUdisks = "org.freedesktop.UDisks2";

QDBusMessage callUdisks(const QString& path, const char* interface, const char* method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kUdisks, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::systemBus().call(call, QDBus::Block, 60000);
}

bool failed(const QDBusMessage& reply, const char* what, std::string* error)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    if (error)
        *error = std::string(what) + ": " + reply.errorMessage().toStdString();
    return true;
}

}  // namespace

std::vector<RemovableVolume> LinuxVolumes::mountedVolumes(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<RemovableVolume> out;
    UdevPtr<udev> u(udev_new());
    if (!u)
        return out;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "block") < 0 || udev_enumerate_scan_devices(e.get()) < 0)
        return out;
    const std::vector<MountEntry> mounts = MountTable::current();
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
    {
        UdevPtr<udev_device> block(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (!block || !belongsTo(block.get(), vendorId, productId) || !udev_device_get_devnode(block.get()))
            continue;
        const dev_t number = udev_device_get_devnum(block.get());
        for (const MountEntry& m : mounts) {
            if (wholeFileSystemMount(m, number) && MountTable::visibleAt(mounts, m.mountPoint) == &m)
                out.push_back({udev_device_get_devnode(block.get()), vendorId, productId, m.mountPoint});
        }
    }
    return out;
}

bool LinuxVolumes::isMountOf(const RemovableVolume& volume)
{
    struct stat node {};
    if (volume.mountPoint.empty() || ::stat(volume.device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode))
        return false;
    UdevPtr<udev> u(udev_new());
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
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

bool LinuxVolumes::eject(const RemovableVolume& volume, std::string* error)
{
    // Powering off takes the whole drive away: only the drive whose mount
    // this still is may go.
    if (!isMountOf(volume)) {
        if (error)
            *error = volume.mountPoint + " is no longer a mount of " + volume.device;
        return false;
    }
    if (!QDBusConnection::systemBus().isConnected()) {
        if (error)
            *error = "the system bus cannot be reached";
        return false;
    }
    const QVariantMap noOptions;
    const QVariantMap spec{{"path", QString::fromStdString(volume.device)}};
    const QDBusMessage resolved = callUdisks("/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager",
                                             "ResolveDevice", {spec, noOptions});
    if (failed(resolved, "udisks2 does not know the device", error))
        return false;
    const auto objects = resolved.arguments().value(0).value<QList<QDBusObjectPath>>();
    if (objects.isEmpty()) {
        if (error)
            *error = "udisks2 does not know " + volume.device;
        return false;
    }
    const QString block = objects.first().path();
    if (failed(callUdisks(block, "org.freedesktop.UDisks2.Filesystem", "Unmount", {noOptions}), "unmount failed",
               error))
        return false;
    const QDBusMessage drive = callUdisks(block, "org.freedesktop.DBus.Properties", "Get",
                                          {QString("org.freedesktop.UDisks2.Block"), QString("Drive")});
    if (failed(drive, "the drive of the volume is unknown", error))
        return false;
    const QString drivePath =
        drive.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    if (drivePath.isEmpty() || drivePath == "/") {
        if (error)
            *error = "the volume has no drive to power off";
        return false;
    }
    return !failed(callUdisks(drivePath, "org.freedesktop.UDisks2.Drive", "PowerOff", {noOptions}), "power-off failed",
                   error);
}

}  // namespace dmr
