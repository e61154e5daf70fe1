#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;

namespace dmr {

// Notifications between the processes of one login session: a name, an
// optional string object and a userInfo dictionary of strings, numbers,
// booleans, byte arrays, lists and dictionaries. Every observer of the name in
// every process of the session hears a post, the posting process included.
//
// The process-wide centre comes from defaultCenter(): the session bus (see
// DBusNotificationCenter for the wire format), or an in-process centre when
// DISMORA_NOTIFICATIONS=inprocess or after setDefaultCenter(). Callers never
// know which one runs.
class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const QString& name, const QString& object, const QVariantMap& userInfo)>;
    using ObserverId = quint64;  // 0 is never a valid observation

    virtual ~DistributedNotificationCenter() = default;

    // False when the notification could not be sent (no session bus, or a
    // userInfo value without a wire form); the reason is logged.
    virtual bool post(const QString& name, const QString& object = QString(),
                      const QVariantMap& userInfo = QVariantMap()) = 0;

    // Calls handler from context's event loop, on context's thread, for every
    // notification named name posted after observe() returned. The
    // observation ends with removeObserver() or when context is destroyed.
    // Returns 0 when the observation could not be made.
    virtual ObserverId observe(const QString& name, QObject* context, Handler handler) = 0;
    virtual void removeObserver(ObserverId id) = 0;
    // Ends every observation made with this context.
    virtual void removeObservers(QObject* context) = 0;

    static std::shared_ptr<DistributedNotificationCenter> defaultCenter();
    // Replaces the process-wide centre (tests); null goes back to the choice
    // made from the environment.
    static void setDefaultCenter(std::shared_ptr<DistributedNotificationCenter> center);
};

}  // namespace dmr
