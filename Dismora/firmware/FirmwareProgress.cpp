/*
 * Turns the progress of the separate firmware parts into one bar from 0 to 100. The run calls
 * beforePart to raise the limit by the part's share, partReport to place the part's own percentage
 * above the base, and commit to lift the base to the limit. For the TI power-delivery part a chain
 * of one-shot alarms moves the base instead. State is guarded by one mutex, and the reporting
 * methods copy the host under it and call the host after releasing it.
 */
#include "Dismora/firmware/FirmwareProgress.h"

#include <chrono>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

FirmwareProgress& FirmwareProgress::shared()
{
    static FirmwareProgress p;
    return p;
}

std::shared_ptr<IFirmwareUpdateHost> FirmwareProgress::host() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host;
}

void FirmwareProgress::reset(std::shared_ptr<IFirmwareUpdateHost> host)
{
    // Must come before the lock, because stopTimer takes the same non-recursive mutex.
    stopTimer();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host = std::move(host);
    m_base = 0;
    m_limit = 0;
}

void FirmwareProgress::setLastPartCount(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastCount = count;
}

int FirmwareProgress::lastPartCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCount;
}

int FirmwareProgress::base() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_base;
}

int FirmwareProgress::limit() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_limit;
}

void FirmwareProgress::beforePart(int partBit, int partCount)
{
    int share = 1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (partCount != 0) {
            // Integer division drops the remainder: 3 parts get 33 each, so the limit goes 33, 66,
            // 99.
            share = 100 / partCount;
            m_limit += share;
        }
    }
    switch (partBit) {
    case FirmwarePart::kTiPd:
        stopTimer();
        // Seconds per point, so that the share fills in about 90 seconds: a share of 50 ticks
        // every 1.8 s.
        startTimer(static_cast<float>(90.0 / share));
        break;
    case FirmwarePart::kRealtekScaler:
    case FirmwarePart::kDfu:
    case FirmwarePart::kMstarScaler:
    case FirmwarePart::kRealtekPd:
    case FirmwarePart::kUsbScaler:
        // partReport adds the base to what these parts report, so a running timer would shift
        // their values.
        stopTimer();
        break;
    default:
        break;
    }
}

void FirmwareProgress::partReport(int percent, bool isFileCopy, int partCount)
{
    std::shared_ptr<IFirmwareUpdateHost> host;
    int shown = 0;
    bool show = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        host = m_host;
        // With 2 parts and a base of 50, a report of 60 shows as 60 / 2 + 50 = 80.
        shown = (partCount != 0 ? percent / partCount : percent) + m_base;
        show = isFileCopy || shown < m_limit;
        if (percent >= 100)
            m_base = m_limit;
    }
    if (show && host) {
        host->updateIsUSBMountFWUpdateInitiated(isFileCopy);
        host->updateProgressbar(shown);
        host->sendFWUpdateProgressToCLI(shown);
    }
}

void FirmwareProgress::commit()
{
    stopTimer();
    std::shared_ptr<IFirmwareUpdateHost> host;
    int base = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two parts reach 50 + 50 = 100 and end here, with the base untouched; three reach 99 and
        // go on.
        if (m_limit == 100)
            return;
        m_base = m_limit;
        base = m_base;
        host = m_host;
        FirmwareLog::line("progress bar : %d, max progress bar limit : %d", m_base, m_limit);
    }
    if (host)
        host->updateProgressbar(base);
}

void FirmwareProgress::stopTimer()
{
    dmr::Clock::AlarmId alarm = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        alarm = m_alarm;
        m_alarm = 0;
        // Outdates a tick already queued on the main thread, which cancelling the alarm can't call
        // back.
        ++m_generation;
    }
    if (alarm)
        dmr::clock().cancelAlarm(alarm);
}

void FirmwareProgress::startTimer(float seconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interval = seconds;
    }
    arm();
}

void FirmwareProgress::arm()
{
    std::uint64_t generation = 0;
    float seconds = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        generation = m_generation;
        seconds = m_interval;
    }
    const auto interval = std::chrono::duration_cast<dmr::Clock::Duration>(std::chrono::duration<double>(seconds));
    const dmr::Clock::AlarmId id = dmr::clock().setAlarmIn(interval, [this, generation] {
        std::shared_ptr<IFirmwareUpdateHost> host;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            host = m_host;
        }
        if (host)
            host->runOnMainThread([this, generation] { tick(generation); }, false);
        else
            tick(generation);
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock was free while the alarm was set, so stopTimer may have run in between; its new
    // generation means this alarm must not stay.
    if (generation == m_generation)
        m_alarm = id;
    else
        dmr::clock().cancelAlarm(id);
}

void FirmwareProgress::tick(std::uint64_t generation)
{
    std::shared_ptr<IFirmwareUpdateHost> host;
    int shown = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (generation != m_generation || !m_alarm)
            return;  // stopped while the tick was on its way
        if (m_base < 100)
            ++m_base;
        // The base may count past the limit, up to 100, but only values below the limit are shown.
        if (m_base < m_limit)
            shown = m_base;
        host = m_host;
    }
    if (shown >= 0 && host)
        host->updateProgressbar(shown);
    arm();
}

}  // namespace dmr::fw
