// Keeps idle sleep and idle display sleep off while a firmware update runs:
// an idle/sleep inhibitor of the login manager (system bus) and the desktop's
// screen-saver inhibition (session bus). Both are asked for without waiting;
// where neither service exists the update simply runs without them.
#pragma once

#include <QObject>
#include <QString>

class UpdateActivity : public QObject {
    Q_OBJECT
public:
    explicit UpdateActivity(QObject* parent = nullptr);
    ~UpdateActivity() override;

    // Main thread. A second begin() before end() changes nothing.
    void begin(const QString& reason);
    void end();

    bool isActive() const { return m_active; }

private:
    void release();

    bool m_active = false;
    unsigned m_generation = 0;
    unsigned m_cookie = 0;
    int m_inhibitor = -1;
};
