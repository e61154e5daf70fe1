// The notifications a test hears, collected from any centre.
#pragma once

#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/tests/QtTestApp.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace agenttest {

// Collects the notifications a test listens to.
class Inbox : public QObject {
public:
    struct Message {
        QString name;
        QVariantMap userInfo;
    };

    // Each callback runs with this inbox as its context and copies the name and info under the
    // lock, so a test thread can read while a notification arrives. The centre's second argument
    // is dropped.
    Inbox(dmr::DistributedNotificationCenter& center, const QStringList& names)
    {
        for (const QString& name : names)
            center.observe(name, this, [this](const QString& n, const QString&, const QVariantMap& info) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_messages.push_back({n, info});
            });
    }

    std::vector<Message> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // Filters a copy taken by messages(), in arrival order. Holding the mutex here as well would
    // deadlock, since messages() locks it and std::mutex is not recursive.
    std::vector<Message> named(const QString& name) const
    {
        std::vector<Message> out;
        for (const Message& m : messages())
            if (m.name == name)
                out.push_back(m);
        return out;
    }
    // Counts what has been kept since the last clear(), including messages that came before this
    // call, so count is a total and not a number of new arrivals.
    bool waitFor(const QString& name, std::size_t count = 1, int timeoutMs = 10000) const
    {
        return spinUntil([&] { return named(name).size() >= count; }, timeoutMs);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

}  // namespace agenttest
