#pragma once

#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/NotificationObservers.h"

namespace dmr {

// A centre that reaches the observers of this process only, for unit tests:
// the same delivery rules as the session-bus centre, without a bus.
class InProcessNotificationCenter : public DistributedNotificationCenter {
public:
    bool post(const QString& name, const QString& object = QString(),
              const QVariantMap& userInfo = QVariantMap()) override;
    ObserverId observe(const QString& name, QObject* context, Handler handler) override;
    void removeObserver(ObserverId id) override;
    void removeObservers(QObject* context) override;

private:
    NotificationObservers m_observers;
};

}  // namespace dmr
