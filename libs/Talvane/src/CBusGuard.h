// Holds a display's bus for one exchange. The lock is let go on every way out
// of the exchange; when it cannot be taken the exchange must not touch the
// bus and fails with Result().
#pragma once

#include <Corbisel/Corbisel.h>

#include <cstdint>

class CBusGuard {
public:
    explicit CBusGuard(Corbisel::IDisplay* display);
    ~CBusGuard();
    CBusGuard(const CBusGuard&) = delete;
    CBusGuard& operator=(const CBusGuard&) = delete;

    // 0 while the bus is held, else the engine code the exchange returns.
    std::uint32_t Result() const { return m_uResult; }
    // Lets go of the bus before the guard ends; later calls do nothing.
    void Release();

private:
    Corbisel::IDisplay* m_pDisplay;
    bool m_bHeld;
    std::uint32_t m_uResult;
};
