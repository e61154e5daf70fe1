// The monitor's Realtek scaler as its in-system programming port shows it at
// I2C 0x4A: the one-byte ISP registers, the window into the scaler's 16-bit
// register space, and the serial flash the firmware lives in. Flash commands
// work only once the whole ISP entry is done (ISP mode, the scaler's
// processor held, the write-enable opcodes and the chip's ISP state) and only
// while the flash's block-protect bits are clear, so a host that skips a step
// of the protocol sees it fail. A restart
// after pages were programmed runs the image just written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/usb/FirmwareImageVersion.h"
#include "sim/usb/I2cBus.h"
#include "sim/usb/SerialFlash.h"

namespace dmrsim {

class VirtualRealtekScaler : public I2cDevice {
public:
    static constexpr std::uint8_t kAddress = 0x4A;

    struct Config {
        std::size_t flashSize = 4 * 1024 * 1024;
        int busyReads = 1;               // reads a busy bit stays set after a command starts
        std::uint8_t flashStatus = 0x1C;  // block-protect bits set: written firmware is protected
    };

    // Sees every transaction first: (write?, register, first value byte of a
    // write). A test may silence the chip from here to fault the transaction
    // in flight.
    using Observer = std::function<void(bool write, std::uint8_t reg, std::uint8_t value)>;

    explicit VirtualRealtekScaler(const Config& config);

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;

    SerialFlash& flash() { return m_flash; }
    bool inIspMode() const { return m_isp; }
    int chipResets() const { return m_chipResets; }
    std::uint8_t flashStatus() const { return m_flashStatus; }
    std::uint8_t scalerRegister(std::uint16_t address) const;

    // A silent chip NAKs every transaction.
    void setAnswering(bool answering) { m_answering = answering; }
    // A stuck chip never clears its busy bits.
    void setStuckBusy(bool stuck) { m_stuckBusy = stuck; }
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    // Told of the version the programmed image names (FirmwareImageVersion)
    // when the chip restarts from it; an image naming none tells nothing.
    using RestartListener = std::function<void(const std::string& version)>;
    void setRestartListener(RestartListener listener) { m_restartListener = std::move(listener); }

private:
    void writeRegister(std::uint8_t reg, std::uint8_t value);
    std::uint8_t m_pointer = 0;
    std::uint8_t readRegister(std::uint8_t reg);
    bool busy(int& counter);
    std::uint32_t flashAddress() const;
    bool entered() const;
    bool writable() const;
    void runFlashCommand(std::uint8_t start);
    void runCrc();
    void runProgram();

    Config m_config;
    SerialFlash m_flash;
    std::array<std::uint8_t, 256> m_regs{};
    std::map<std::uint16_t, std::uint8_t> m_space;
    std::vector<std::uint8_t> m_programBuffer;
    std::uint8_t m_flashStatus;
    std::uint8_t m_windowPage = 0;
    std::uint8_t m_windowLow = 0;
    bool m_pageNext = false;
    bool m_isp = false;
    int m_commandBusy = 0;
    int m_crcBusy = 0;
    int m_programBusy = 0;
    int m_chipResets = 0;
    imageversion::WrittenRanges m_written;
    RestartListener m_restartListener;
    bool m_answering = true;
    bool m_stuckBusy = false;
    Observer m_observer;
};

std::shared_ptr<VirtualRealtekScaler> makeRealtekScaler(const VirtualRealtekScaler::Config& config);

}  // namespace dmrsim
