// The overall progress of an update run, shared by the whole process: the
// base reached by the parts finished so far, the limit of the parts started
// so far, the last part count, and the timer that moves the bar while the TI
// power-delivery part (which reports nothing itself) runs. Every change runs
// on the host's main thread; the timer runs on the suite's clock.
#pragma once

#include <memory>
#include <mutex>

#include "Dismora/firmware/IFirmwareUpdateHost.h"
#include "util/Clock.h"

namespace dmr::fw {

class FirmwareProgress {
public:
    static FirmwareProgress& shared();

    void reset(std::shared_ptr<IFirmwareUpdateHost> host);
    // The host of the running update, null before the first.
    std::shared_ptr<IFirmwareUpdateHost> host() const;
    void setLastPartCount(int count);
    int lastPartCount() const;

    // The three hand-offs of a run (each on the main thread).
    void beforePart(int partBit, int partCount);
    void partReport(int percent, bool isFileCopy, int partCount);
    void commit();
    void stopTimer();

    int base() const;
    int limit() const;

private:
    void startTimer(float seconds);
    void tick(std::uint64_t generation);
    void arm();

    mutable std::mutex m_mutex;
    std::shared_ptr<IFirmwareUpdateHost> m_host;
    int m_base = 0;
    int m_limit = 0;
    int m_lastCount = 0;
    float m_interval = 0;
    dmr::Clock::AlarmId m_alarm = 0;
    std::uint64_t m_generation = 0;
};

}  // namespace dmr::fw
