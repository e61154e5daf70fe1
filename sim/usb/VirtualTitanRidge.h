// The Titan Ridge Thunderbolt controller at I2C 0x51, reached through two
// 32-bit registers: 0x02 the data word and 0x03 the command word, written as
// (register, 4, value little-endian) and read back as a count byte followed by
// the value. A command word with bit 31 runs one access to the configuration
// space (bit 21 write, space in bits 19-20, port 13-18, index 0-12) and reads
// with bit 31 clear once done. The mailbox at (1, 7) takes 16 data words and a
// command: block writes load 64-byte pages of the new image, authentication
// (which takes seconds on the suite's clock) makes the loaded image the
// active one, power cycle restarts the controller. Nothing in the mailbox
// works unless power was forced on through (2, 0, 0x740).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "sim/usb/I2cBus.h"
#include "util/Clock.h"

namespace dmrsim {

class VirtualTitanRidge : public I2cDevice {
public:
    static constexpr std::uint8_t kAddress = 0x51;
    static constexpr std::size_t kNvmSize = 0x100000;

    explicit VirtualTitanRidge(std::uint8_t version);

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;

    // The image loaded through the mailbox, from the start of the loaded area.
    std::vector<std::uint8_t> loaded(std::size_t length) const;
    bool authenticated() const;
    int powerCycles() const;
    std::vector<std::uint32_t> mailboxCommands() const;

    // Faults: a silent controller NAKs; authentication answers 0x20000001;
    // the mailbox takes commands but never answers.
    void setAnswering(bool answering);
    void failAuthentication(bool fail);
    void silenceMailbox(bool silent);

private:
    using Address = std::tuple<int, int, int>;
    void configWrite(const Address& a, std::uint32_t value);
    void settle();

    mutable std::mutex m_mutex;
    std::map<Address, std::uint32_t> m_config;
    std::vector<std::uint8_t> m_nvm;
    std::vector<std::uint32_t> m_commands;
    std::uint32_t m_data = 0;
    std::uint32_t m_command = 0;
    std::uint8_t m_pointer = 0;
    std::uint8_t m_version;
    bool m_commandBusy = false;
    bool m_authPending = false;
    dmr::Clock::TimePoint m_authDone{};
    bool m_authenticated = false;
    bool m_authFails = false;
    bool m_mailboxSilent = false;
    bool m_answering = true;
    int m_powerCycles = 0;
};

}  // namespace dmrsim
