#include "platform/notify/DBusNotificationCenter.h"

#include "platform/notify/DBusUserInfo.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDebug>
#include <QThread>

namespace dmr {

const char* const DBusNotificationCenter::kInterface = "org.dismora.Notifications";
const char* const DBusNotificationCenter::kPath = "/org/dismora/Notifications";
const char* const DBusNotificationCenter::kMember = "Notification";

DBusNotificationCenter::DBusNotificationCenter(const QDBusConnection& connection)
    : m_connection(connection)
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

DBusNotificationCenter::~DBusNotificationCenter()
{
    // QtDBus sends from a thread of its own; a process that posts and then
    // quits would lose its last notifications.
    flush();
    std::lock_guard<std::mutex> lock(m_matchMutex);
    for (const QString& name : std::as_const(m_matchedNames)) {
        m_connection.disconnect(QString(), QString(), QLatin1String(kInterface), QLatin1String(kMember),
                                QStringList{name}, QString(), this, SLOT(onNotification(QDBusMessage)));
    }
}

void DBusNotificationCenter::flush()
{
    // The bus handles one connection's messages in order, so the answer to a
    // call comes after everything this connection sent before it.
    if (m_connection.isConnected())
        m_connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus.Peer"),
                                                         QStringLiteral("Ping")));
}

bool DBusNotificationCenter::busReady()
{
    if (m_connection.isConnected())
        return true;
    // Without a session bus every post would fail; say so once, not per post.
    if (!m_reportedNoBus.exchange(true))
        qWarning().noquote() << "No session bus: distributed notifications are neither sent nor received ("
                             << m_connection.lastError().message() << ")";
    return false;
}

bool DBusNotificationCenter::post(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    QString problem;
    if (!DBusUserInfo::canEncode(userInfo, &problem)) {
        qWarning().noquote() << "Notification" << name << "not posted:" << problem;
        return false;
    }
    if (!busReady())
        return false;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QLatin1String(kMember));
    signal << name << object << QVariant(userInfo);
    return m_connection.send(signal);
}

DistributedNotificationCenter::ObserverId DBusNotificationCenter::observe(const QString& name, QObject* context,
                                                                          Handler handler)
{
    if (!context || !handler || !busReady())
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_matchMutex);
        if (!m_matchedNames.contains(name)) {
            if (!m_connection.connect(QString(), QString(), QLatin1String(kInterface), QLatin1String(kMember),
                                      QStringList{name}, QString(), this, SLOT(onNotification(QDBusMessage)))) {
                qWarning().noquote() << "Cannot observe notification" << name << ":"
                                     << m_connection.lastError().message();
                return 0;
            }
            // Once the round trip is done the match rule is in force, and a
            // post made from now on by any process reaches us.
            flush();
            m_matchedNames.insert(name);
        }
    }
    return m_observers.add(name, context, std::move(handler));
}

void DBusNotificationCenter::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void DBusNotificationCenter::removeObservers(QObject* context)
{
    m_observers.remove(context);
}

void DBusNotificationCenter::onNotification(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != QLatin1String("ssa{sv}") || arguments.size() != 3) {
        qWarning().noquote() << "Ignoring a malformed notification signal with signature" << message.signature();
        return;
    }
    m_observers.dispatch(arguments[0].toString(), arguments[1].toString(), DBusUserInfo::decode(arguments[2]));
}

}  // namespace dmr
