// udisks2 over D-Bus, for the monitor's USB drive: mount a file system that
// no desktop automounter mounted, and unmount and power off the drive after
// a copy. Each call blocks its thread until udisks2 answers (it may ask the
// user through the desktop's authentication agent first).
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <string>

namespace dmr {

class UdisksClient {
public:
    explicit UdisksClient(const QDBusConnection& bus = QDBusConnection::systemBus());

    // Mounts the file system on the block device node where udisks2 puts
    // removable media; the mount point, or empty with why.
    std::string mount(const std::string& device, std::string* error) const;
    // Unmounts the file system on the node and powers its drive off.
    bool unmountAndPowerOff(const std::string& device, std::string* error) const;

private:
    // A blocking call of udisks2's; it may wait for the user to authenticate.
    QDBusMessage call(const QString& path, const char* interface, const char* method, const QVariantList& args) const;
    // The udisks2 object of the node; empty with why.
    QString blockObject(const std::string& device, std::string* error) const;

    QDBusConnection m_bus;
};

}  // namespace dmr
