// The client of the monitor behind the NXP bridge. Creating one for a model
// (re)opens the process-wide bridge port with the model's product ID and bus
// speed; its operations speak DDC/CI to the scaler at I2C 0x37 and read the
// firmware versions of the chips behind the bridge. Every operation blocks
// for its fixed waits (on the suite's clock).
//
// An instance holds the process-wide bridge for its lifetime. One created on
// another thread while an update runs is refused: it does not touch the port
// and answers every query with its failure value at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Dismora/firmware/BridgeLock.h"

namespace dmr::fw {

class NXP_Slave_Devices {
public:
    // Failure value of getScreenLock for a reply with a wrong checksum.
    static constexpr int kScreenLockUnreadable = -1;

    explicit NXP_Slave_Devices(const std::string& monitorModel);
    NXP_Slave_Devices(const NXP_Slave_Devices&) = delete;
    NXP_Slave_Devices& operator=(const NXP_Slave_Devices&) = delete;

    bool getSalveDeviceInfo();
    void changeNXPSpeed();
    bool doesInitI2CPort() const { return m_doesInitI2CPort; }
    bool refused() const { return !m_hold.owns(); }

    // A bridge control request; YES whatever the bridge answered.
    bool ResetI2CCommand(std::size_t count, const std::uint8_t* bytes);

    int getVCPOperation(std::uint8_t code);
    // NO without sending anything for a value that does not fit the one
    // byte the request carries.
    bool setVCPOperation(std::uint8_t code, unsigned value);
    void setScreenLock();
    // The current value of VCP 0xF2, 0 without a bridge, kScreenLockUnreadable
    // when the reply fails its checksum.
    int getScreenLock();

    std::optional<std::string> getScalerFirmwareVersion();
    std::optional<std::string> getUsbScalerFirmwareVersion();
    std::optional<std::string> getScalerFirmwareCurrentResourceVersion();
    std::optional<std::string> getGoshenRidgeFirmwareVersion();
    int getAvailableISPArea();
    int getAvaliableISPResourceArea();
    int getMonitorId();
    int getMonitorExtendId();
    // The whole VCP 0xA1 word (getMonitorExtendId answers its low byte only),
    // with the same attempts; none when no attempt was answered.
    std::optional<std::uint16_t> readMonitorExtendIdWord();

    std::optional<std::string> getNOVATEKLEDFWCurrentVersion();
    std::optional<std::string> getDSCMSTARFWCurrentVersion();
    std::optional<std::string> getMICMSTARFWCurrentVersion();
    std::optional<std::string> getVisionBoardFWCurrentVersion();
    std::optional<std::string> getPDFWCurrentVersion(const std::string& monitorModel);
    std::optional<std::string> getRTKPDFWCurrentVersion();
    // The empty text when the controller could not be read.
    std::optional<std::string> getTBTFWCurrentVersion();
    std::optional<std::string> getNXPFWCurrentVersion();

    // A Get VCP Feature reply's checksum: XOR of bytes 0-9 and 0x50.
    static std::uint8_t replyChecksum(const std::uint8_t* reply);

private:
    struct VcpReply {
        bool port = false;      // a bridge port was open
        bool checksum = false;  // byte 10 matched
        std::uint8_t bytes[11] = {};
        bool names(std::uint8_t code) const { return checksum && bytes[4] == code; }
        int value() const { return (bytes[8] << 8) | bytes[9]; }
    };
    VcpReply getVcp(std::uint8_t code, int waitMs);
    std::optional<VcpReply> extendIdReply();
    std::optional<std::string> scalerVersion(const char* logPrefix);
    bool openPort(std::uint32_t busSpeed);
    std::optional<std::string> subChip(std::uint8_t chip, bool* checksumOk, std::uint8_t* data);

    BridgeLock::Hold m_hold{BridgeLock::Mode::Query};
    bool m_doesInitI2CPort = false;
    std::string m_ptrSelectedMonitorID;
};

}  // namespace dmr::fw
