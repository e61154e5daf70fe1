/*
 * Holds off display sleep and system sleep between begin() and end(), through the desktop's
 * ScreenSaver service and logind's inhibitor locks. Both requests are asynchronous, so a reply may
 * arrive after end() or even after another begin(). Each reply therefore checks m_active and its
 * generation, and is kept or given back at once. release() drops what is held, for end() and the
 * destructor alike.
 */
#include "Dismora/firmware_service/UpdateActivity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcActivity, "dismora.fwactivity")

namespace {

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Sent without waiting for an answer, so neither end() nor the destructor blocks on the desktop
// service.
void unInhibitScreenSaver(unsigned cookie)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    bus.call(call, QDBus::NoBlock);
}

}  // namespace

UpdateActivity::UpdateActivity(QObject* parent)
    : QObject(parent)
{
}

UpdateActivity::~UpdateActivity()
{
    release();
}

void UpdateActivity::begin(const QString& reason)
{
    // Calls don't nest: a second begin() is ignored along with its reason, and one end() stops the
    // activity.
    if (m_active)
        return;
    m_active = true;
    // After begin, end and begin again, the first reply carries 1 while m_generation is 2, so it
    // can't pass for the second one's.
    const unsigned generation = ++m_generation;

    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("Dismora") << reason;
        auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<unsigned> reply = *w;
            // A refusal is logged and nothing more; the system request below doesn't depend on
            // this one.
            if (reply.isError()) {
                qCInfo(lcActivity, "display sleep not held off: %s", qPrintable(reply.error().message()));
                return;
            }
            // A late cookie must be handed back here, since release() has already run and would
            // not see it.
            if (m_active && generation == m_generation)
                m_cookie = reply.value();
            else
                unInhibitScreenSaver(reply.value());
        });
    }

    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                           QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("Inhibit"));
        // "block" holds sleep off for as long as the lock exists, where logind's "delay" mode
        // would just postpone it briefly.
        call << QStringLiteral("idle:sleep") << QStringLiteral("Dismora") << reason << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (reply.isError()) {
                qCInfo(lcActivity, "system sleep not held off: %s", qPrintable(reply.error().message()));
                return;
            }
            // The inhibitor lasts as long as this copy of its descriptor.
            const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            // The reply closes its own descriptor when it goes, hence the copy. A copy that is too
            // late, or second to one already held, is closed at once, which ends its lock. If
            // fcntl fails, neither branch runs.
            if (fd >= 0 && m_active && generation == m_generation && m_inhibitor < 0)
                m_inhibitor = fd;
            else if (fd >= 0)
                ::close(fd);
        });
    }
}

void UpdateActivity::end()
{
    // Cleared so that replies still on their way give back what they bring.
    m_active = false;
    release();
}

void UpdateActivity::release()
{
    // 0 stands for no cookie and -1 for no descriptor, as 0 is a valid descriptor. Resetting both
    // lets the destructor run this again after end() without releasing anything twice.
    if (m_cookie != 0) {
        unInhibitScreenSaver(m_cookie);
        m_cookie = 0;
    }
    if (m_inhibitor >= 0) {
        ::close(m_inhibitor);
        m_inhibitor = -1;
    }
}
