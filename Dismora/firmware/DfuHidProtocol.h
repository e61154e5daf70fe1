// The host side of the bridge's update mode: 64-byte command messages
// (A5, command code, payload) written as unnumbered output reports, and
// replies (5A, status, echoed code) polled without waiting, 100 ms apart. One
// update device is open at a time in the process. Each command answers the
// length of the accepted reply, or a value below 1 on failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dmr::fw {

constexpr std::uint16_t kDfuVendorId = 0x5B2D;
constexpr std::uint16_t kDfuProductId = 0x0000;
constexpr std::size_t kDfuMessageSize = 64;
constexpr std::size_t kDfuReplySize = 255;

// Lists the devices of exactly this vendor and product, opens the last one
// as the update device and answers how many there were.
std::uint8_t DFU_OpenDevice(std::uint16_t vendorId, std::uint16_t productId);
void DFU_CloseDevice();
void DFU_Exit();
int DFU_SendMessage(const std::uint8_t* message, std::size_t length);
int DFU_ReadReply(std::uint8_t command, std::uint8_t* buffer, std::size_t length, bool validate);

int DFU_GetVersion(std::uint8_t* version);
int DFU_SetTarget(std::uint8_t target);
int DFU_Erase(std::uint32_t address);
int DFU_FillBlock(std::uint32_t offset, std::uint16_t length, const std::uint8_t* data);
int DFU_ProgramBlock(std::uint32_t address, std::uint16_t length);
int DFU_CheckImage(std::uint32_t address);
int DFU_SetUpdate(std::uint8_t flag, std::uint8_t timeoutSeconds);

}  // namespace dmr::fw
