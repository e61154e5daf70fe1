/*
 * Turns a block device node into a udisks2 object path over D-Bus, then calls the file system and
 * drive interfaces on that object. Both public operations begin with blockObject, so the bus check
 * and the wording for an absent udisks2 sit in one place. A step that fails puts its reason in the
 * caller's string and ends the operation with an empty or false result; steps already done are not
 * undone.
 */
#include "platform/volumes/UdisksClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace dmr {
namespace {

const char* const kUdisks = "org.freedesktop.UDisks2";
// A reply that takes longer than a minute comes back as an error message, so a user slow at the
// authentication prompt makes the call fail.
constexpr int kCallTimeoutMs = 60000;

// The reason is what, a colon and the D-Bus text, as in "mount failed: Not authorized to perform
// operation". A null error drops the text, not the result.
bool failed(const QDBusMessage& reply, const char* what, std::string* error)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    if (error)
        *error = std::string(what) + ": " + reply.errorMessage().toStdString();
    return true;
}

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

UdisksClient::UdisksClient(const QDBusConnection& bus)
    : m_bus(bus)
{
}

QDBusMessage UdisksClient::call(const QString& path, const char* interface, const char* method,
                                const QVariantList& args) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(kUdisks, path, QLatin1String(interface), QLatin1String(method));
    message.setArguments(args);
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs);
}

QString UdisksClient::blockObject(const std::string& device, std::string* error) const
{
    if (!m_bus.isConnected()) {
        fail(error, "the system bus cannot be reached");
        return QString();
    }
    const QDBusMessage resolved = call(QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                       "org.freedesktop.UDisks2.Manager", "ResolveDevice",
                                       {QVariantMap{{QStringLiteral("path"), QString::fromStdString(device)}}, QVariantMap()});
    // Nothing answers for the name: the system has no udisks2 (or it does
    // not run), which the D-Bus error alone says in its own terms.
    const QString name = resolved.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        fail(error, "udisks2 is not available");
        return QString();
    }
    if (failed(resolved, "udisks2 does not know the device", error))
        return QString();
    // A reply without arguments gives an invalid QVariant here, which casts to an empty list and
    // ends in the check below.
    const auto objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().value(0));
    if (objects.isEmpty()) {
        fail(error, "udisks2 does not know " + device);
        return QString();
    }
    return objects.first().path();
}

std::string UdisksClient::mount(const std::string& device, std::string* error) const
{
    const QString block = blockObject(device, error);
    if (block.isEmpty())
        return std::string();
    const QDBusMessage reply = call(block, "org.freedesktop.UDisks2.Filesystem", "Mount", {QVariantMap()});
    if (failed(reply, "mount failed", error))
        return std::string();
    const std::string mountPoint = reply.arguments().value(0).toString().toStdString();
    if (mountPoint.empty())
        fail(error, "udisks2 named no mount point for " + device);
    return mountPoint;
}

bool UdisksClient::unmountAndPowerOff(const std::string& device, std::string* error) const
{
    const QString block = blockObject(device, error);
    if (block.isEmpty())
        return false;
    const QVariantMap noOptions;
    // Unmount goes first because a mounted file system keeps the drive in use; when it is refused,
    // the drive stays powered.
    if (failed(call(block, "org.freedesktop.UDisks2.Filesystem", "Unmount", {noOptions}), "unmount failed", error))
        return false;
    const QDBusMessage drive = call(block, "org.freedesktop.DBus.Properties", "Get",
                                    {QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")});
    if (failed(drive, "the drive of the volume is unknown", error))
        return false;
    // Properties.Get wraps its answer in a variant, so the path is unwrapped twice.
    const QString drivePath =
        drive.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    // "/" is how udisks2 says that a block device belongs to no drive. The file system is already
    // unmounted when this returns false.
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return fail(error, "the volume has no drive to power off");
    return !failed(call(drivePath, "org.freedesktop.UDisks2.Drive", "PowerOff", {noOptions}), "power-off failed",
                   error);
}

}  // namespace dmr
