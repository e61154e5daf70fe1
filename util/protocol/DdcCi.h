// DDC/CI as it travels on a display's I2C channel and through the monitor's
// USB adapter: addresses, opcodes, frame sizes and the waits a display needs.
// The engine that speaks it and the virtual monitor that answers it both take
// their numbers from here, so the two sides cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dmr::ddcci {

// Addresses. The host's is the source byte of every request; the display's
// 8-bit write address is the source byte of its replies and seeds every
// request checksum, and the bus takes it in its 7-bit form.
constexpr std::uint8_t kHostAddress = 0x51;
constexpr std::uint8_t kDisplayAddress = 0x6E;
constexpr std::uint8_t kDisplayBusAddress = kDisplayAddress >> 1;
constexpr std::uint8_t kRequestSeed = kDisplayAddress;
constexpr std::uint8_t kReplySeed = 0x50;
// The maker's sub-chip version request (Set VCP Feature of 0xC9 naming the
// chip) goes out with this source byte instead of the host's; its reply is
// 8 data bytes and a checksum seeded as if the display's source byte led it.
constexpr std::uint8_t kSubChipSource = 0x50;
constexpr std::uint8_t kSubChipReplySeed = kDisplayAddress ^ kReplySeed;

// Every checksum of the protocol: the XOR of the bytes over a seed
// (kRequestSeed for a request, kReplySeed for a reply, 0 for the USB
// adapter's packets).
constexpr std::uint8_t checksum(const std::uint8_t* bytes, std::size_t count, std::uint8_t seed)
{
    for (std::size_t i = 0; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

// Frame: source, length byte (flag | payload length), payload, checksum.
constexpr std::uint8_t kLengthFlag = 0x80;
constexpr std::uint8_t kLengthMask = 0x7F;
constexpr std::size_t kFrameOverhead = 3;
// A reply whose length byte carries no payload is a null message.
constexpr std::uint8_t kNullMessage = kLengthFlag;

// Opcodes.
constexpr std::uint8_t kGetVcp = 0x01;
constexpr std::uint8_t kGetVcpReply = 0x02;
constexpr std::uint8_t kSetVcp = 0x03;
constexpr std::uint8_t kSaveSettings = 0x0C;
constexpr std::uint8_t kIdentification = 0xF1;
constexpr std::uint8_t kIdentificationReply = 0xE1;
constexpr std::uint8_t kCapabilities = 0xF3;
constexpr std::uint8_t kCapabilitiesReply = 0xE3;

// Result byte of a Get VCP Feature reply for a code the display does not know.
constexpr std::uint8_t kGetResultUnsupported = 0x01;

// VCP codes the protocol treats specially.
constexpr std::uint8_t kRestoreFactory = 0x04;
constexpr std::uint8_t kAutoSetup = 0x1E;
constexpr std::uint8_t kLampIndicator = 0xFD;
constexpr std::uint8_t kTableCode = 0xE6;

// Reply sizes the host reads.
constexpr std::uint16_t kGetReplyLength = 11;
constexpr std::uint16_t kCapabilityReplyLength = 38;
constexpr std::uint16_t kIdentificationLength = 32;
// A capability fragment: frame overhead, opcode and a 2-byte offset before its
// data; a fragment of exactly this length is the empty one that ends the string.
constexpr std::uint16_t kCapabilityHeader = 6;
// Data bytes a display puts into one capability fragment.
constexpr std::size_t kCapabilityFragmentData = 32;

// The USB adapter answers writes with a packet of this many bytes; byte 2 is
// 0 for an acknowledgement.
constexpr std::uint8_t kAckLength = 5;
constexpr std::size_t kAckStatusByte = 2;

// Table packets through the USB adapter: 51, length, 03, E6, kind, data, checksum.
constexpr std::uint8_t kFullPacketLength = 0xFF;
constexpr std::size_t kFullPacketPayload = kFullPacketLength & kLengthMask;
constexpr std::size_t kPacketHeader = 5;
constexpr std::size_t kPacketData = 124;
constexpr std::size_t kPacketSize = kPacketHeader + kPacketData + 1;
constexpr std::uint8_t kByteTable = 1;
constexpr std::uint8_t kWordTable = 2;

// Tries of one write or one read.
constexpr int kTries = 3;

// Waits, in milliseconds unless named otherwise.
constexpr int kReplyWaitMs = 40;  // from a request to the first read of its reply
constexpr int kGetWaitMs = kReplyWaitMs;
constexpr int kCapabilityWaitMs = 100;
constexpr int kSetWaitMs = 100;
constexpr int kSaveWaitMs = 200;
constexpr int kBusErrorWaitMs = 40;
constexpr int kNullMessageWaitMs = 200;
constexpr int kLongSetWaitMs = 8000;  // restore factory defaults, auto setup
constexpr int kAdapterWaitMs = 50;
constexpr int kNackWaitMs = 100;
constexpr int kProbeWaitMs = 100;
constexpr int kPacketByteWaitUs = 100;

}  // namespace dmr::ddcci
