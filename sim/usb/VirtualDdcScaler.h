// The monitor's scaler as its DDC/CI port at I2C 0x37 shows it behind the NXP
// bridge: Get and Set VCP Feature, the version codes the firmware engine reads
// (0xC9 scaler, 0xCF resource, 0xCB Goshen Ridge, 0xFB and 0x50 ISP areas,
// 0xEF and 0xA1 monitor IDs, 0xF2 screen lock), and the sub-chip version
// request (50 84 03 C9 00 n) that the scaler answers for the chips it
// fronts: 5 LED, 6 DSC, 7 microphone, 8 vision board. A request with a wrong
// checksum is ignored, as a monitor does; the pending reply is what a read
// returns, a null message when there is none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/usb/I2cBus.h"
#include "util/protocol/DdcCi.h"

namespace dmrsim {

class VirtualDdcScaler : public I2cDevice {
public:
    static constexpr std::uint8_t kAddress = dmr::ddcci::kDisplayBusAddress;

    struct Vcp {
        std::uint16_t max = 0;
        std::uint16_t current = 0;
    };

    VirtualDdcScaler();

    bool write(const std::uint8_t* data, std::size_t length) override;
    bool read(const std::uint8_t* prefix, std::size_t prefixLength, std::uint8_t* out,
              std::size_t length) override;

    void setVcp(std::uint8_t code, std::uint16_t max, std::uint16_t current);
    Vcp vcp(std::uint8_t code) const;
    // The eight data bytes a sub-chip answers with.
    void setSubChip(std::uint8_t chip, const std::array<std::uint8_t, 8>& data);
    // Every Set VCP Feature received: code and the 16-bit value on the wire.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> setRequests() const;
    int getRequests(std::uint8_t code) const;

    // Faults for the next n replies: a wrong checksum, or a reply naming
    // another VCP code than the one asked for.
    void corruptNextReplies(int n) { m_corrupt = n; }
    void misnameNextReplies(int n) { m_misname = n; }

    // Told of every Set VCP Feature after it took effect, outside the
    // scaler's lock (the monitor's drive appears on a mode switch).
    using SetListener = std::function<void(std::uint8_t code, std::uint16_t value)>;
    void setSetListener(SetListener listener);

private:
    void prepareVcpReply(std::uint8_t code);
    void prepareSubChipReply(std::uint8_t chip);

    mutable std::mutex m_mutex;
    std::map<std::uint8_t, Vcp> m_vcp;
    std::map<std::uint8_t, std::array<std::uint8_t, 8>> m_subChips;
    std::map<std::uint8_t, int> m_gets;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> m_sets;
    std::vector<std::uint8_t> m_reply;
    int m_corrupt = 0;
    int m_misname = 0;
    SetListener m_setListener;
};

}  // namespace dmrsim
