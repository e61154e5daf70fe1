// The Realtek scaler's in-system programming over the bridge's I2C master:
// the one-byte ISP registers at I2C 0x4A, their command sequences and
// waits, and the scaler update built from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Hubwire/Hubwire.h"
#include "Hubwire/src/RtkTransport.h"
#include "Hubwire/src/Sleeper.h"

namespace hubwire {

class ScalerIsp {
public:
    static constexpr std::uint32_t kBankSize = 0x10000;
    static constexpr std::size_t kChunkSize = 128;

    struct Request {
        const std::uint8_t* image = nullptr;
        std::uint32_t size = 0;
        std::uint32_t writeProtectA = 0;
        std::uint32_t writeProtectB = 0;
        bool userCode = false;
        int firstBank = 0;
        int bankCount = 0;
        int areaTag = 0;
        HubwireProgressCallback callback = nullptr;
        void* context = nullptr;
    };

    ScalerIsp(RtkTransport& transport, Sleeper& sleeper);

    std::uint32_t update(const Request& r);

private:
    bool configureMaster();
    bool writeReg(std::uint8_t reg, std::uint8_t value);
    bool readReg(std::uint8_t reg, std::uint8_t* value);
    // Polls every 10 ms until (value & mask) == expected; a failed read or
    // running out of polls fails.
    bool waitFor(std::uint8_t reg, std::uint8_t mask, std::uint8_t expected, unsigned limitMs);
    void selectScalerRegister(std::uint16_t address);
    void setFlashAddress(std::uint32_t address);

    bool enterIspMode();
    void setDefaults();
    void disableHardwareWriteProtect(std::uint32_t a, std::uint32_t b);
    bool disableSoftwareWriteProtect();
    bool eraseBanks(int firstBank, int count);
    bool eraseAndCheckBank(int bank);
    bool bankCrc(int bank, std::uint8_t* crc);
    void programSetup(std::size_t length);
    bool programChunk(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool writeAreaTag(std::uint8_t tag);
    bool reset();
    void report(const Request& r, unsigned percent);

    RtkTransport& m_transport;
    Sleeper& m_sleeper;
};

}  // namespace hubwire
