// The NXP USB-HID-to-I2C bridge's request protocol, host side. A request is a
// 64-byte report (length, sequence number, connection ID, request code,
// payload); the bridge answers with a report carrying the same sequence
// number and a status. Functions take a port and answer a signed 32-bit
// result: 0 or a count on success, a negative code naming the failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Dismora/firmware/IHidHost.h"

namespace dmr::fw {

constexpr std::uint16_t kNxpVendorId = 0x5B2D;
constexpr std::size_t kNxpReportSize = 65;  // report number 0 + 64 bytes
constexpr std::size_t kNxpPayloadMax = 60;
constexpr std::size_t kNxpWriteMax = 56;
constexpr int kNxpReplyTimeoutMs = 500;

enum NxpResult : std::int32_t {
    kNxpOk = 0,
    kNxpHidError = -1,
    kNxpBadHandle = -2,
    kNxpTimeout = -32,
    kNxpBadParameters = -34,
};

enum NxpRequest : std::uint8_t {
    kNxpControl = 0,
    kNxpInitPort = 1,
    kNxpClosePort = 2,
    kNxpWrite = 3,
    kNxpRead = 4,
    kNxpWriteRead = 5,
};

struct NxpI2cPort {
    std::unique_ptr<IHidDevice> device;
    std::int32_t lastResult = 0;
    std::uint8_t connectionId = 0;
    std::uint8_t sequence = 0;
    // The bridge's firmware version text, always terminated within the buffer.
    std::array<char, kNxpPayloadMax + 1> version{};
    std::array<std::uint8_t, kNxpReportSize> request{};
    std::array<std::uint8_t, kNxpReportSize> reply{};
    NxpI2cPort* next = nullptr;
};

struct I2cPortConfig {
    std::uint32_t busSpeed = 400000;
    std::uint32_t options = 0;
};

struct I2cWriteReadParameters {
    std::uint8_t writeCount = 0;
    std::uint8_t readCount = 0;
    std::uint8_t option = 0;
    std::uint8_t slave = 0;
    const std::uint8_t* writeData = nullptr;
    std::uint8_t* readBuffer = nullptr;
};

// The USB product ID of a bridge product group (0, 1, 2); 0x9A39 otherwise.
std::uint16_t nxpProductId(int group);

NxpI2cPort* I2C_OpenBridge(int group);
std::int32_t I2C_InitPort(NxpI2cPort* port, const I2cPortConfig* config);
std::int32_t I2C_Close(NxpI2cPort* port);
std::int32_t I2C_ReadData(NxpI2cPort* port, std::uint8_t slave, std::uint8_t* buffer, std::uint16_t count,
                          std::uint8_t option);
std::int32_t I2C_WriteData(NxpI2cPort* port, std::uint8_t slave, const std::uint8_t* data, std::uint16_t count,
                           std::uint8_t option);
std::int32_t I2C_WriteRead(NxpI2cPort* port, const I2cWriteReadParameters* parameters);
std::int32_t I2C_SendControl(NxpI2cPort* port, std::size_t count, const std::uint8_t* bytes);
std::int32_t I2C_SendBridgeCommand(NxpI2cPort* port, std::uint8_t value);
std::wstring I2C_ErrorText(NxpI2cPort* port);
const char* I2C_VersionText(NxpI2cPort* port);

// The open bridge every wrapper uses; opened and closed only by the bridge
// client (NXP_Slave_Devices).
extern NxpI2cPort* g_hI2CPort;

// Whether a port is open (in the process's port list).
bool I2C_IsOpen(NxpI2cPort* port);

// The reply-matching step of an exchange, apart for the fuzzer: given one
// reply report (`length` bytes read), whether it answers `sequence`, and if
// so the request's result and the payload length the caller may copy.
bool I2C_ParseReply(const std::uint8_t* reply, std::size_t length, std::uint8_t sequence, std::int32_t* result,
                    std::size_t* payloadLength);

}  // namespace dmr::fw
