#include "Dismora/core/SessionInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

constexpr int kRaiseTimeoutMs = 5000;

}  // namespace

const char* const SessionInstance::kService = "org.dismora.Dismora";
const char* const SessionInstance::kPath = "/org/dismora/Dismora";

SessionInstance::SessionInstance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

SessionInstance::~SessionInstance()
{
    if (m_owner)
        m_bus.unregisterService(QLatin1String(kService));
    if (m_registered)
        m_bus.unregisterObject(QLatin1String(kPath));
}

SessionInstance::Claim SessionInstance::claim()
{
    if (!m_bus.isConnected())
        return Claim::NoBus;
    // The object comes first: a later start that finds the name can always
    // reach the one who holds it.
    m_registered = m_bus.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportScriptableSlots);
    QDBusConnectionInterface* bus = m_bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(QLatin1String(kService), QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    m_owner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (m_owner)
        return Claim::Owner;
    const Claim claim = reply.isValid() ? Claim::AnotherRuns : Claim::NoBus;
    if (m_registered) {
        m_bus.unregisterObject(QLatin1String(kPath));
        m_registered = false;
    }
    return claim;
}

bool SessionInstance::raiseRunning(QString* error) const
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                             QLatin1String(kService), QStringLiteral("Raise"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kRaiseTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

void SessionInstance::Raise()
{
    if (m_raise)
        m_raise();
}
