#pragma once

#include "platform/display/DisplayServices.h"
#include "platform/i2c/DisplayI2C.h"

#include <cstdint>
#include <memory>
#include <mutex>

// DDC/CI over the display's own I2C service on the second road: one binding
// to one external display for the whole process, single VCP gets and sets.
// The model-ID reading and the firmware work bind their display first; the
// binding lock keeps one user's bind-then-read sequence whole.
class M1DDCManager {
public:
    static M1DDCManager& sharedManager();

    // Binds the display behind the ordinal-th display service (1-based). An
    // ordinal that matches no display leaves the earlier binding in use.
    void initializeEngine(int ordinal);
    bool isDDCEngineAvailable() const;

    // The current value 0..0xFFFF, or -1 when nothing is bound or no valid
    // reply came (no answer, a short reply or a bad checksum).
    int readCommand(unsigned code);
    void writeCommand(unsigned code, int value);

    // Held by a user across its bind-then-read sequence.
    std::recursive_mutex& sequenceLock() { return m_sequence; }

    // Tests put their own services in place; null takes the process-wide ones.
    void setBackends(std::shared_ptr<dmr::DisplayI2C> i2c, const dmr::DisplayServices* services);

private:
    M1DDCManager() = default;
    std::shared_ptr<dmr::DisplayI2C> i2c() const;
    const dmr::DisplayServices& services() const;

    mutable std::mutex m_mutex;
    std::recursive_mutex m_sequence;
    std::uint32_t m_avService = 0;  // display ID of the bound display, 0 none
    std::shared_ptr<dmr::DisplayI2C> m_i2c;
    const dmr::DisplayServices* m_services = nullptr;
};
