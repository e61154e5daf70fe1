#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// Notifications inside the application, delivered at once on the posting
// (main) thread to every observer of the name whose context still lives.
class LocalNotificationCenter {
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    static LocalNotificationCenter& defaultCenter();

    void observe(const QString& name, QObject* context, Handler handler);
    void removeObservers(QObject* context);
    void post(const QString& name, const QVariantMap& userInfo = QVariantMap());

private:
    struct Observation {
        QString name;
        QPointer<QObject> context;
        Handler handler;
    };
    std::vector<Observation> m_observations;
};
