#pragma once

#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/NotificationObservers.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>

#include <atomic>
#include <mutex>

class QDBusMessage;

namespace dmr {

// Distributed notifications as session-bus signals. Wire format: the signal
//   org.dismora.Notifications.Notification(s name, s object, a{sv} userInfo)
// on the object path /org/dismora/Notifications, sent by any process without
// a destination; "object" is "" when the poster gives none, and userInfo is
// encoded as DBusUserInfo describes. Each process asks the bus only for the
// names it observes (a match rule on arg0).
//
// The centre's own object lives on the application's main thread and hands
// each notification on to the observers' threads, so observers see it once
// that thread's event loop runs.
class DBusNotificationCenter : public QObject, public DistributedNotificationCenter {
    Q_OBJECT
public:
    static const char* const kInterface;
    static const char* const kPath;
    static const char* const kMember;

    explicit DBusNotificationCenter(const QDBusConnection& connection = QDBusConnection::sessionBus());
    ~DBusNotificationCenter() override;

    bool post(const QString& name, const QString& object = QString(),
              const QVariantMap& userInfo = QVariantMap()) override;
    ObserverId observe(const QString& name, QObject* context, Handler handler) override;
    void removeObserver(ObserverId id) override;
    void removeObservers(QObject* context) override;

private slots:
    void onNotification(const QDBusMessage& message);

    // Returns once everything posted so far has reached the bus.
    void flush();

private:
    bool busReady();

    QDBusConnection m_connection;
    NotificationObservers m_observers;
    std::mutex m_matchMutex;
    QSet<QString> m_matchedNames;
    std::atomic<bool> m_reportedNoBus{false};
};

}  // namespace dmr
