#include "Dismora/core/SessionInstance.h"

#include "util/Clock.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>

namespace {

constexpr int kRaiseTimeoutMs = 5000;
constexpr auto kEndPoll = std::chrono::milliseconds(50);

}  // namespace

bool SessionInstance::processEnded(uint pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(4096);
    const int close = text.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 'X';
    return state == 'Z' || state == 'X';
}

const char* const SessionInstance::kService = "org.dismora.Dismora";
const char* const SessionInstance::kPath = "/org/dismora/Dismora";

SessionInstance::SessionInstance(const QDBusConnection& bus, QObject* parent, EndedCheck ended)
    : QObject(parent)
    , m_bus(bus)
    , m_ended(std::move(ended))
{
}

SessionInstance::~SessionInstance()
{
    // The name is not given back here: it goes with the bus connection as
    // the process ends, after the command-line port has closed, so that a
    // start waiting for it finds the port free.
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
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::Owner;
    // Asked now, while the name is still held: the wait follows this owner.
    const QDBusReply<uint> owner = bus->servicePid(QLatin1String(kService));
    m_ownerPid = owner.isValid() ? owner.value() : 0;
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

void SessionInstance::leave()
{
    if (m_registered)
        m_bus.unregisterObject(QLatin1String(kPath));
    m_registered = false;
}

SessionInstance::Start SessionInstance::start(int timeoutMs, const std::function<void(const QString& why)>& waiting,
                                              QString* silence)
{
    const auto deadline = dmr::clock().now() + std::chrono::milliseconds(timeoutMs);
    QString why;
    bool told = false;
    for (;;) {
        switch (claim()) {
        case Claim::Owner: return Start::Owner;
        case Claim::NoBus: return Start::NoBus;
        case Claim::AnotherRuns: break;
        }
        // An owner whose process has ended is not asked: the bus gives its
        // name up as soon as it has seen the connection go.
        if (!ownerEnded()) {
            if (raiseRunning(&why))
                return Start::HandedOver;
            if (silence)
                *silence = why;
            // One that does not answer is mostly on its way out.
            if (!told && waiting && m_ownerPid != 0)
                waiting(why);
            told = true;
            while (m_ownerPid != 0 && !ownerEnded() && dmr::clock().now() < deadline)
                dmr::clock().sleepFor(kEndPoll);
        }
        if (dmr::clock().now() >= deadline)
            return Start::Held;
        dmr::clock().sleepFor(kEndPoll);
    }
}

void SessionInstance::Raise()
{
    if (m_raise)
        m_raise();
}
