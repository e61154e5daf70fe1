#pragma once

#include "platform/notify/DistributedNotificationCenter.h"

#include <memory>

namespace dmr {

// The observations of one centre and their delivery: a dispatched
// notification reaches each matching handler through its context's event
// loop, and never after the observation was removed. Thread-safe.
class NotificationObservers {
public:
    using Handler = DistributedNotificationCenter::Handler;
    using ObserverId = DistributedNotificationCenter::ObserverId;

    NotificationObservers();
    ~NotificationObservers();
    NotificationObservers(const NotificationObservers&) = delete;
    NotificationObservers& operator=(const NotificationObservers&) = delete;

    // Returns 0 for a null context or handler.
    ObserverId add(const QString& name, QObject* context, Handler handler);
    void remove(ObserverId id);
    void remove(QObject* context);
    bool observes(const QString& name) const;
    void dispatch(const QString& name, const QString& object, const QVariantMap& userInfo) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace dmr
