// The Realtek scaler's in-system programming over the bridge's I2C master:
// the one-byte ISP registers at I2C 0x4A, their command sequences and
// waits, and the scaler update built from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Hubwire/Hubwire.h"
#include "Hubwire/src/RtkTransport.h"
#include "util/protocol/RealtekScalerIsp.h"

namespace hubwire {

class ScalerIsp {
public:
    static constexpr std::uint32_t kBankSize = dmr::rtkisp::kBankSize;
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

    explicit ScalerIsp(RtkTransport& transport);

    std::uint32_t update(const Request& r);

private:
    // Every register write of the set-up, the erase and the programming is
    // checked: a write the chip did not take would leave the flash protected
    // or point a command at the wrong address.
    bool configureMaster();
    bool writeReg(std::uint8_t reg, std::uint8_t value);
    bool readReg(std::uint8_t reg, std::uint8_t* value);
    // Polls every 10 ms until (value & mask) == expected; a failed read or
    // running out of polls fails.
    bool waitFor(std::uint8_t reg, std::uint8_t mask, std::uint8_t expected, unsigned limitMs);
    bool selectScalerRegister(std::uint16_t address);
    bool setFlashAddress(std::uint32_t address);
    bool setCrcEnd(int bank);

    bool enterIspMode();
    bool setDefaults();
    bool disableHardwareWriteProtect(std::uint32_t a, std::uint32_t b);
    bool disableSoftwareWriteProtect();
    bool eraseBanks(int firstBank, int count);
    bool eraseAndCheckBank(int bank);
    bool bankCrc(int bank, std::uint8_t* crc);
    bool setFlashStatus(std::uint8_t status);
    bool programSetup(std::size_t length);
    bool programChunk(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool writeAreaTag(std::uint8_t tag);
    bool reset();
    void report(const Request& r, unsigned percent);

    RtkTransport& m_transport;
};

}  // namespace hubwire
