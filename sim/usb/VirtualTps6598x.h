// The TI TPS65982/TPS65983 power-delivery controller at I2C 0x38: registers
// written as (register, count, bytes) and read as a count byte followed by the
// register's bytes, a read continuing where the previous one stopped until the
// register number is written again. A 4CC command written to 0x08 runs with
// the data register 0x09 as its input and output; the command register reads
// the 4CC while the command is busy, zero once done and "!CMD" for a command
// the controller does not know. Busy times run on the suite's clock.
//
// It keeps two flash regions written with FLem/FLad/FLwd, and the secure
// update (SFWi, SFWd, SFWs) that lands in the region SFWi names only when the
// signature carries the image's 32-bit FNV-1a hash (little-endian, first
// four bytes). A reset (GAID) after a region was written boots that region's
// image: the version register then reads the version the image names
// (FirmwareImageVersion, "a.b.c").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/usb/I2cBus.h"
#include "util/Clock.h"

namespace dmrsim {

class VirtualTps6598x : public I2cDevice {
public:
    static constexpr std::uint8_t kAddress = 0x38;
    static constexpr std::size_t kFlashSize = 0x80000;
    static constexpr std::uint32_t kRegionAddress[2] = {0x02000, 0x42000};

    struct Config {
        std::uint8_t bootFlagsA = 0x20;  // region 1 running: region 0 is free
        std::uint8_t bootFlagsB = 0x00;
        std::array<std::uint8_t, 4> version = {0x03, 0x02, 0x01, 0x00};  // reads 0.1.2... of bytes 4,3,2
        std::uint8_t legacyVersion = 0x13;                                  // register 0x2C
        std::uint8_t secureRegion = 1;                                      // SFWi: 1 low, 2 high
    };

    explicit VirtualTps6598x(const Config& config);

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;

    // Bytes of the flash from an address, for tests to compare with an image.
    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    std::vector<std::string> commands() const;
    int resets() const;
    static std::uint32_t fnv1a(const std::uint8_t* data, std::size_t n);

    // Faults: a silent controller NAKs everything; a refused command answers
    // "!CMD"; a stuck command never completes; corrupt read-backs flip a bit
    // of the next n data-register reads.
    void setAnswering(bool answering);
    void refuse(const std::string& command);
    void stick(const std::string& command);
    void corruptNextReadBacks(int n);

private:
    struct Register {
        std::uint8_t count = 0;
        std::vector<std::uint8_t> bytes;
    };
    void runCommand(const std::string& cmd);
    std::uint8_t result(bool ok) const { return ok ? 0 : 1; }
    void setData(std::initializer_list<std::uint8_t> bytes);
    std::vector<std::uint8_t> stream(std::uint8_t reg);

    mutable std::mutex m_mutex;
    Config m_config;
    std::vector<std::uint8_t> m_flash;
    std::array<std::uint8_t, 64> m_data{};
    std::uint8_t m_dataCount = 0;
    std::array<std::uint8_t, 4> m_command{};
    dmr::Clock::TimePoint m_busyUntil{};
    bool m_busy = false;
    bool m_stuck = false;
    std::uint8_t m_pointer = 0;
    std::size_t m_cursor = 0;
    std::uint32_t m_writeAddress = 0;
    std::vector<std::uint8_t> m_secureImage;
    std::vector<std::uint8_t> m_signature;
    int m_writtenRegion = -1;  // the region to boot at the next reset
    bool m_secureOpen = false;
    std::vector<std::string> m_log;
    std::set<std::string> m_refused;
    std::set<std::string> m_stuckCommands;
    int m_resets = 0;
    int m_corruptReads = 0;
    bool m_answering = true;
};

}  // namespace dmrsim
