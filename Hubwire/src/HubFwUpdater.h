// The Realtek hub's own firmware update: find out whether the hub runs its
// flash code or its ROM loader, reset it into ROM code and find it again
// after it re-enumerates, erase, write, read back and verify its flash, and
// restart it in the new flash code. The image's signature is kept out of
// the flash until the whole image is written and verified, so an update
// that stops half-way leaves a hub that boots its ROM loader.
#pragma once

#include <cstdint>

#include "Hubwire/Hubwire.h"
#include "Hubwire/src/RtkTransport.h"

namespace hubwire {

class HubFwUpdater {
public:
    static constexpr std::uint32_t kChunkSize = 4096;

    enum ResetMode : std::uint8_t { kPlainReset = 0x00, kResetToRom = 0x21, kResetToFlash = 0x22 };

    HubFwUpdater(RtkTransport& transport, std::uint8_t deviceType, std::uint32_t locationId);

    std::uint32_t update(std::uint8_t* image, std::uint32_t size, HubwireProgressCallback callback, void* context);

    bool isRomCode();
    bool resetDevice(ResetMode mode);
    bool resetAndWait(ResetMode mode);
    bool openRomDevice();
    bool eraseFlash();

private:
    bool reopen();
    int writeFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    int readFlash(std::uint32_t address, std::uint8_t* out, std::uint32_t length);

    RtkTransport& m_transport;
    std::uint8_t m_deviceType;
    std::uint32_t m_locationId;
};

}  // namespace hubwire
