#include "platform/notify/ClockTimer.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>

namespace dmr {

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start(int ms)
{
    setInterval(ms);
    start();
}

void ClockTimer::start()
{
    stop();
    m_active = true;
    arm();
}

void ClockTimer::stop()
{
    if (m_alarm && m_clock)
        m_clock->cancelAlarm(m_alarm);
    m_alarm = 0;
    m_clock.reset();
    m_active = false;
    // An alarm already on its way through the event queue finds a newer
    // generation and does nothing.
    ++m_generation;
}

void ClockTimer::arm()
{
    // The alarm stays with the clock it was set on, even if a test installs
    // another one meanwhile.
    m_clock = clockHandle();
    QPointer<ClockTimer> self(this);
    const unsigned long long generation = m_generation;
    m_alarm = m_clock->setAlarmIn(std::chrono::milliseconds(m_intervalMs), [self, generation] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self)
                    self->fire(generation);
            },
            Qt::QueuedConnection);
    });
}

void ClockTimer::fire(unsigned long long generation)
{
    if (!m_active || generation != m_generation)
        return;
    m_alarm = 0;
    if (m_singleShot) {
        m_active = false;
        ++m_generation;
    } else {
        arm();
    }
    emit timeout();
}

}  // namespace dmr
