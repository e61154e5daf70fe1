/*
 * Delivers posts straight to this process's observers through NotificationObservers, after the
 * same userInfo check the bus centre makes.
 */
#include "platform/notify/InProcessNotificationCenter.h"

#include "platform/notify/DBusUserInfo.h"

#include <QDebug>

namespace dmr {

bool InProcessNotificationCenter::post(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    // Refuse what the bus would refuse, so that tests catch it.
    QString problem;
    if (!DBusUserInfo::canEncode(userInfo, &problem)) {
        qWarning().noquote() << "Notification" << name << "not posted:" << problem;
        return false;
    }
    // Only queues the calls; handlers run later from their contexts' event loops.
    m_observers.dispatch(name, object, userInfo);
    // True means accepted, even when nobody observes the name.
    return true;
}

InProcessNotificationCenter::ObserverId InProcessNotificationCenter::observe(const QString& name, QObject* context,
                                                                             Handler handler)
{
    // A null context or handler yields 0 from add().
    return m_observers.add(name, context, std::move(handler));
}

void InProcessNotificationCenter::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void InProcessNotificationCenter::removeObservers(QObject* context)
{
    m_observers.remove(context);
}

}  // namespace dmr
