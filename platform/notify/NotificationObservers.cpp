/*
 * Keeps a list of observations and delivers notifications to them through Qt's queued calls.
 * dispatch() queues one call per matching entry, carrying the entry's id rather than its handler;
 * the call looks the id up again when it runs. Explicit removal, destruction of the context and
 * destruction of the owner all end in State::erase, under the one mutex that guards the list.
 */
#include "platform/notify/NotificationObservers.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <mutex>
#include <vector>

namespace dmr {

// Held by shared_ptr so that queued calls and destroyed() handlers can keep weak references and
// notice when the owner has gone.
struct NotificationObservers::State {
    struct Entry {
        ObserverId id;
        QString name;
        QObject* context;
        Handler handler;
        // Kept so that erase() can drop the destroyed() handler too; otherwise handlers would pile
        // up on a long-lived context.
        QMetaObject::Connection destroyedConnection;
    };

    // Called with the mutex held.
    void erase(const std::function<bool(const Entry&)>& match)
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (match(*it)) {
                QObject::disconnect(it->destroyedConnection);
                // erase() returns the next entry, so the iterator advances by itself only when
                // nothing was removed.
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    ObserverId nextId = 1;
};

NotificationObservers::NotificationObservers()
    : m_state(std::make_shared<State>())
{
}

NotificationObservers::~NotificationObservers()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->erase([](const State::Entry&) { return true; });
}

NotificationObservers::ObserverId NotificationObservers::add(const QString& name, QObject* context, Handler handler)
{
    if (!context || !handler)
        return 0;
    // Held across connect and push_back: a destroyed() handler on another thread waits until the
    // entry is there to be removed.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Ids start at 1 and are not reused, which leaves 0 free to mean failure.
    const ObserverId id = m_state->nextId++;
    // The observation ends with its context; the weak reference lets a context
    // outlive the centre.
    const std::weak_ptr<State> weak = m_state;
    const QMetaObject::Connection connection = QObject::connect(context, &QObject::destroyed, [weak, id] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            std::lock_guard<std::mutex> relock(state->mutex);
            state->erase([id](const State::Entry& e) { return e.id == id; });
        }
    });
    m_state->entries.push_back({id, name, context, std::move(handler), connection});
    return id;
}

void NotificationObservers::remove(ObserverId id)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->erase([id](const State::Entry& e) { return e.id == id; });
}

void NotificationObservers::remove(QObject* context)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->erase([context](const State::Entry& e) { return e.context == context; });
}

bool NotificationObservers::observes(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::any_of(m_state->entries.begin(), m_state->entries.end(),
                       [&name](const State::Entry& e) { return e.name == name; });
}

void NotificationObservers::dispatch(const QString& name, const QString& object, const QVariantMap& userInfo) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const std::weak_ptr<State> weak = m_state;
    for (const State::Entry& entry : m_state->entries) {
        // Only the name selects observers; the object string is just passed along.
        if (entry.name != name)
            continue;
        // Posted while the lock keeps the context alive: a context being
        // destroyed waits in its destroyed() handler, and Qt drops the call.
        const ObserverId id = entry.id;
        // Queued even when the poster is on the context's own thread, so no handler runs inside
        // dispatch() while the mutex is held.
        QMetaObject::invokeMethod(
            entry.context,
            [weak, id, name, object, userInfo] {
                // The handler is copied under the lock and called after its release, so it may
                // itself add, remove or dispatch without locking the mutex twice. If the
                // observation was removed after the post, the lookup fails, the copy stays empty
                // and nothing is called.
                Handler handler;
                if (const std::shared_ptr<State> state = weak.lock()) {
                    std::lock_guard<std::mutex> relock(state->mutex);
                    const auto it = std::find_if(state->entries.begin(), state->entries.end(),
                                                 [id](const State::Entry& e) { return e.id == id; });
                    if (it != state->entries.end())
                        handler = it->handler;
                }
                if (handler)
                    handler(name, object, userInfo);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace dmr
