// An MStar scaler as its I2C ports show it: the serial-debug port (0x59) with
// its register file and CPU hold, the ISP port (0x49) that passes SPI commands
// through to the serial flash behind the chip, and the DSC chip's
// serial-debug port (0x5B). The flash is a SPI-NOR part: JEDEC ID, status
// register with busy and write-enable bits, block protection, 4 KB and 64 KB
// erase and page program. Its bytes are kept for tests to read back. Leaving
// ISP mode after pages were programmed restarts the chip from its flash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/FirmwareImageVersion.h"
#include "sim/usb/I2cBus.h"
#include "sim/usb/SerialFlash.h"

namespace dmrsim {

class VirtualMStarScaler : public std::enable_shared_from_this<VirtualMStarScaler> {
public:
    static constexpr std::uint8_t kDebugAddress = 0x59;
    static constexpr std::uint8_t kIspAddress = 0x49;
    static constexpr std::uint8_t kDscAddress = 0x5B;

    struct Config {
        std::size_t flashSize = 16 * 1024 * 1024;
        std::uint8_t jedec[3] = {0xEF, 0x40, 0x18};
        // ISP-port transfers for which the flash stays busy after an erase
        // or a page program (a status read among them shows it busy).
        int busyTransfers = 3;
        // Where this monitor's scaler runs its code from: the first block of
        // each of the two code banks and the blocks a bank spans. The chip
        // starts from the bank its app tag (bit 0 of the byte at 0x10000)
        // selects, so an image written anywhere else is never run. Without
        // it, a restart runs whatever image was written.
        struct CodeBanks {
            std::uint32_t firstBlock[2] = {1, 0x12};
            std::uint32_t blocks = 13;
        };
        std::optional<CodeBanks> codeBanks;
        // A DSC chip shares the flash's SPI bus: the scaler's ISP mode
        // reaches the flash only once the DSC chip has been put into bypass
        // through its own serial-debug port.
        bool dscChip = false;
    };

    explicit VirtualMStarScaler(const Config& config);

    // Puts the three ports on a bridge's bus.
    void attach(I2cBus& bus);

    // What the chips report once they restart after ISP mode in which the
    // flash was written: the scaler the version its image names
    // (FirmwareImageVersion), the sub-chips the version of the tag record
    // their updater wrote (the LED's tag at 0x600000, the DSC chip's or the
    // microphone's file record at 0x800000), as the eight data bytes of the
    // scaler's sub-chip answer (5 LED, 6 DSC, 7 microphone).
    struct Restart {
        std::optional<std::string> version;
        std::map<std::uint8_t, std::array<std::uint8_t, 8>> subChips;
    };
    // Told outside the chip's lock; a restart that reports nothing tells
    // nothing.
    using RestartListener = std::function<void(const Restart& restart)>;
    void setRestartListener(RestartListener listener);

    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    void loadFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::uint8_t reg(std::uint32_t address) const;
    void setReg(std::uint32_t address, std::uint8_t value);
    bool inIspMode() const;
    bool cpuHeld() const;
    bool dscBypassed() const;

    // Faults: the flash never leaves busy; every page program from the n-th
    // on (1-based) leaves the chip silent (0: never); reads of the flash
    // return this many bytes flipped from `corruptFrom` on.
    void setBusyStuck(bool stuck);
    void setSilentFromPage(std::size_t n);
    void setCorruptRead(std::uint32_t corruptFrom, std::size_t length);
    // Status-register reads are not acknowledged.
    void setStatusUnreadable(bool unreadable);
    std::size_t pagesProgrammed() const;

private:
    class Port;
    bool debugWrite(bool dsc, const std::uint8_t* data, std::size_t n);
    bool debugRead(bool dsc, const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out, std::size_t n);
    bool ispWrite(const std::uint8_t* data, std::size_t n);
    bool ispRead(std::uint8_t* out, std::size_t n);
    void runSpiCommand();
    bool dscBypassedLocked() const;
    void setBusy();
    void announceRestart();
    Restart restartReport();

    Config m_config;
    mutable std::mutex m_mutex;
    SerialFlash m_flash;
    std::map<std::uint32_t, std::uint8_t> m_regs;
    bool m_debug[2] = {false, false};
    bool m_isp = false;
    bool m_silent = false;
    // The SPI side: chip select low while a command is collected.
    bool m_selected = false;
    bool m_clockingIn = false;
    std::vector<std::uint8_t> m_command;
    std::uint32_t m_readAddress = 0;
    std::size_t m_readCount = 0;
    std::uint8_t m_status = 0x1C;  // block protection set, as shipped
    int m_busyLeft = 0;
    bool m_busyStuck = false;
    bool m_statusUnreadable = false;
    std::size_t m_silentFromPage = 0;
    std::size_t m_pages = 0;
    imageversion::WrittenRanges m_written;
    std::optional<Restart> m_restart;
    RestartListener m_restartListener;
    std::uint32_t m_corruptFrom = 0;
    std::size_t m_corruptLength = 0;
};

std::shared_ptr<VirtualMStarScaler> makeMStarScaler(const VirtualMStarScaler::Config& config);

}  // namespace dmrsim
