#pragma once

#include "util/Clock.h"

#include <QObject>

#include <memory>

namespace dmr {

// A QTimer on the process-wide clock: timeout() is emitted from this object's
// thread's event loop once the clock has moved past the interval, so that
// tests of timers of seconds or minutes advance a ManualClock instead of
// sleeping. Starting a running timer restarts it.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms) { m_intervalMs = ms < 0 ? 0 : ms; }
    int interval() const { return m_intervalMs; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const { return m_active; }

    void start();
    void start(int ms);
    void stop();

signals:
    void timeout();

private:
    void arm();
    void fire(unsigned long long generation);

    int m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
    unsigned long long m_generation = 0;
    Clock::AlarmId m_alarm = 0;
    std::shared_ptr<Clock> m_clock;
};

}  // namespace dmr
