/*
 * Keeps observers in one list and runs the matching handlers inside post, in the order they were
 * registered. Nothing here locks the list.
 */
#include "Dismora/core/LocalNotificationCenter.h"

#include <algorithm>

LocalNotificationCenter& LocalNotificationCenter::defaultCenter()
{
    static LocalNotificationCenter center;
    return center;
}

void LocalNotificationCenter::observe(const QString& name, QObject* context, Handler handler)
{
    if (context && handler)
        m_observations.push_back({name, context, std::move(handler)});
}

void LocalNotificationCenter::removeObservers(QObject* context)
{
    // Entries whose context has been destroyed are swept out here too.
    m_observations.erase(std::remove_if(m_observations.begin(), m_observations.end(),
                                        [context](const Observation& o) { return o.context == context || !o.context; }),
                         m_observations.end());
}

void LocalNotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    // A handler may add or remove observers: deliver to a snapshot.
    std::vector<Observation> matching;
    for (const Observation& o : m_observations) {
        if (o.name == name && o.context)
            matching.push_back(o);
    }
    for (const Observation& o : matching) {
        // An earlier handler may have destroyed this context, which the copied QPointer shows as
        // null. An observer merely removed during the post is still called.
        if (o.context)
            o.handler(userInfo);
    }
}
