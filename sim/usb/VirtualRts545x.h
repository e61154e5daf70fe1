// The Realtek RTS545x power-delivery controller at I2C 0x56. Each message is
// one write (command, count, bytes); the controller answers it with a status
// byte that a plain one-byte read returns, 1 once done. Data the host asked
// for (IC status) is read with a write-then-read of the byte 0x80. Vendor
// commands must be enabled before anything else, flash access before a flash
// write; the flash-write command names the 64 KB bank (04, 06, 13, 14) and the
// message the low 16 bits of the address. A reset after a validated flash
// runs the new image: the IC status then carries the version the image names
// (FirmwareImageVersion, "a.b.c").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/usb/I2cBus.h"

namespace dmrsim {

class VirtualRts545x : public I2cDevice {
public:
    static constexpr std::uint8_t kAddress = 0x56;
    static constexpr std::size_t kFlashSize = 0x40000;

    struct Config {
        bool ready = true;                                   // IC status byte 1
        std::uint8_t units8k = 4;                            // IC status byte 15
        std::array<std::uint8_t, 3> version = {1, 2, 3};    // IC status bytes 4-6
        int busyReads = 1;                                   // status reads before "done"
    };

    explicit VirtualRts545x(const Config& config);

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;

    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t length) const;
    int resets() const;
    bool validated() const;
    std::vector<std::uint8_t> lastMessage() const;

    // Faults: a silent controller NAKs everything; a controller that never
    // acknowledges flash writes from an address on.
    void setAnswering(bool answering);
    void stopAcknowledgingFrom(std::uint32_t address);

private:
    void done(bool ok);

    mutable std::mutex m_mutex;
    Config m_config;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_last;
    std::array<std::uint8_t, 21> m_icStatus{};
    std::uint8_t m_status = 0;
    int m_busy = 0;
    bool m_vendor = false;
    bool m_flashAccess = false;
    bool m_written = false;
    bool m_validated = false;
    bool m_installPending = false;
    bool m_answering = true;
    std::uint32_t m_ackLimit = 0xFFFFFFFFu;
    int m_resets = 0;
};

}  // namespace dmrsim
