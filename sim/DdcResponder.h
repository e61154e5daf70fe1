// The I2C face of one virtual monitor: DDC/CI at 0x37 and the EDID EEPROM
// at 0x50 (with the E-DDC segment pointer at 0x30). Bytes in, bytes out, so
// that any bus (the world, a USB bridge) can put it behind itself.
//
// Thread-safe: every operation takes the responder's own mutex. Bus time
// (latency, Delay faults) is spent on the suite's clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace dmrsim {

class DdcResponder {
public:
    explicit DdcResponder(MonitorModel model);

    // One I2C write transaction to a 7-bit address. kOk when a device
    // acknowledged it; kErrNoDevice when nothing answers there (or a
    // WriteNak fault).
    int write(std::uint8_t address, const std::uint8_t* data, std::size_t length);

    // One I2C read transaction. On a display's own I2C channel *received is
    // always `length`; behind the USB adapter it is the length of the packet
    // that the adapter delivered (5 for an acknowledge packet). Unfilled
    // buffer bytes are 0.
    int read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received);

    // VCP table.
    bool vcp(std::uint8_t code, VcpValue* out) const;
    // Sets the current value of a code in the table (adds a read-write code
    // with maximum 0xFFFF when missing).
    void setVcp(std::uint8_t code, std::uint16_t current);

    std::string capabilities() const;

    // False (and nothing kept) when the monitor already keeps kMaxFaults.
    bool addFault(const Fault& fault);
    void clearFaults();
    // Every fault still pending, by kind, each kind in the order added.
    std::vector<Fault> faults() const;

    // While cancelled the monitor spends no bus time, so that a daemon on
    // its way out ends a long Delay fault at once.
    void cancelWaits(bool cancelled);

    // Every transaction, oldest first (the newest 4096 are kept).
    std::vector<FrameRecord> log() const;
    void clearLog();

    // Everything uploaded to the table code 0xE6, in order: the value
    // bytes of Set VCP Feature (high, low) and the data of USB table packets.
    // A monitor keeps at most kMaxTableUpload bytes; the adapter refuses a
    // packet that does not fit.
    static constexpr std::size_t kMaxTableUpload = 1024 * 1024;
    std::vector<std::uint8_t> tableUpload() const;
    int saveCount() const;  // Save Current Settings requests received

private:
    struct Reply {
        std::vector<std::uint8_t> bytes;  // empty: nothing to say (null message)
        bool isVcpReply = false;
    };

    void handleDdcRequest(const std::uint8_t* data, std::size_t length);
    void handleTablePacket(const std::uint8_t* data, std::size_t length);
    Reply makeGetReply(std::uint8_t code) const;
    Reply makeCapabilityReply(std::uint16_t offset);
    Reply makeIdentificationReply() const;
    void applySet(std::uint8_t code, std::uint16_t value);
    void readDdc(std::uint8_t* buffer, std::size_t length, std::size_t* received);
    void readEdid(std::uint8_t* buffer, std::size_t length);
    bool takeFault(FaultKind kind, Fault* taken);
    bool addFaultLocked(const Fault& fault);
    void record(bool write, std::uint8_t address, const std::uint8_t* data, std::size_t length, int result);
    void spend(int ms);
    VcpValue* entry(std::uint8_t code);
    const VcpValue* entry(std::uint8_t code) const;

    static std::vector<std::uint8_t> frame(std::vector<std::uint8_t> body);
    static std::vector<std::uint8_t> ackPacket(bool nak, std::uint8_t opcode);

    mutable std::mutex m_mutex;
    MonitorModel m_model;
    std::vector<std::pair<std::uint8_t, VcpValue>> m_factory;
    // The values of each control that its capability string lists with values.
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_listedValues;
    Reply m_pending;
    std::size_t m_edidOffset = 0;
    std::size_t m_edidSegment = 0;
    std::deque<FrameRecord> m_log;
    // Faults by kind, so that a transaction finds its own kind at once.
    std::map<FaultKind, std::deque<Fault>> m_faults;
    std::size_t m_faultCount = 0;
    std::vector<std::uint8_t> m_tableUpload;
    int m_saveCount = 0;
    std::atomic<bool> m_waitsCancelled{false};
};

}  // namespace dmrsim
