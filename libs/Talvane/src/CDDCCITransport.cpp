#include "CDDCCITransport.h"

#include "CEngineLog.h"
#include "CEngineSystem.h"

#include <Talvane/TalvaneResult.h>

#include <cstring>

using Corbisel::byte;

namespace {

constexpr int kTries = 3;
constexpr unsigned long kBusErrorWaitMs = 40;
constexpr unsigned long kNullMessageWaitMs = 200;
constexpr std::uint16_t kFrameOverhead = 3;       // source, length, checksum
constexpr std::uint16_t kCapabilityHeader = 6;    // frame overhead, opcode, 2-byte offset
constexpr std::uint16_t kAcknowledgeLength = 5;

std::uint16_t ReplyLength(const byte* reply) {
    return static_cast<std::uint16_t>((reply[1] & 0x7F) + kFrameOverhead);
}

}  // namespace

byte CDDCCITransport::CalculatePacketChecksum(const byte* bytes, std::int16_t count) {
    byte sum = 0;
    for (std::int16_t i = 0; i < count; ++i) {
        sum ^= bytes[i];
    }
    return sum;
}

byte CDDCCITransport::CalculateChecksum(const byte* bytes, std::int16_t count, bool request) {
    return CalculatePacketChecksum(bytes, count) ^ (request ? 0x6E : 0x50);
}

std::int16_t CDDCCITransport::BuildRequest(byte* frame, const byte* payload, byte count) {
    frame[0] = kHostAddress;
    frame[1] = static_cast<byte>(0x80 | count);
    std::memcpy(frame + 2, payload, count);
    const std::int16_t length = static_cast<std::int16_t>(count + 2);
    frame[length] = CalculateChecksum(frame, length, true);
    return static_cast<std::int16_t>(length + 1);
}

std::uint32_t CDDCCITransport::Write(Corbisel::IDisplay* display, std::uint16_t address, const byte* request,
                                     std::int16_t length, std::int16_t retryDelayMs) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (display->Write(static_cast<byte>(address >> 1), request, static_cast<byte>(length), 0) == 0) {
            return 0;
        }
        CEngineSystem::SleepMilliseconds(static_cast<unsigned long>(retryDelayMs));
    }
    CEngineLog::Write(CEngineLog::kError, "~WriteToTheDisplay() - Maximum retries failure");
    return eMONERR_DDC_MAX_RETRY_ERROR;
}

std::uint32_t CDDCCITransport::Read(Corbisel::IDisplay* display, std::uint16_t address, byte* reply,
                                    std::uint16_t* length, std::int16_t retryDelayMs, bool acknowledgePackets,
                                    const char* owner, const Resend& resend) {
    const std::uint16_t capacity = *length;
    const unsigned long retryDelay = static_cast<unsigned long>(retryDelayMs);
    std::uint16_t replyLength = 0;
    byte received = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // A short reply must never be read with the bytes of an earlier one.
        std::memset(reply, 0, capacity);
        if (display->Read(static_cast<byte>(address >> 1), reply, static_cast<byte>(capacity), 0, &received) != 0) {
            CEngineSystem::SleepMilliseconds(kBusErrorWaitMs);
            CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): Bus Error");
            continue;
        }
        if (acknowledgePackets && received == kAcknowledgeLength) {
            *length = kAcknowledgeLength;
            return 0;
        }
        const std::uint16_t claimed = ReplyLength(reply);
        if (claimed > capacity) {
            // The length byte claims more than the buffer holds: a corrupted
            // frame, handled like one with a bad checksum.
            replyLength = 0;
        } else {
            replyLength = claimed;
            if (CalculateChecksum(reply, static_cast<std::int16_t>(claimed - 1), false) == reply[claimed - 1]) {
                if (reply[1] != 0x80) {
                    *length = replyLength;
                    return 0;
                }
                CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): NULL message");
                CEngineSystem::SleepMilliseconds(kNullMessageWaitMs);
                const std::uint32_t resent = resend();
                if (resent != 0) {
                    *length = replyLength;
                    return resent;
                }
                CEngineSystem::SleepMilliseconds(retryDelay);
                continue;
            }
        }
        const std::uint32_t resent = resend();
        if (resent != 0) {
            *length = replyLength;
            return resent;
        }
        CEngineSystem::SleepMilliseconds(retryDelay);
        CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): Checksum Error");
    }
    *length = replyLength;
    CEngineLog::Write(CEngineLog::kError, "~%s::ReadFromTheDisplay() -  eMONERR_DDC_MAX_RETRY_ERROR Error", owner);
    return eMONERR_DDC_MAX_RETRY_ERROR;
}

std::uint32_t CDDCCITransport::CheckGetReply(const byte* reply, byte code, bool lastTry) {
    if (reply[2] != 0x02) {
        if (lastTry) {
            CEngineLog::Write(CEngineLog::kError, "~GetProperty() - Request Reply Mismatch");
        }
        return eMONERR_DDC_GET_REPLY_MISMATCH;
    }
    if (reply[3] == 1) {
        if (lastTry) {
            CEngineLog::Write(CEngineLog::kError, "~GetProperty() - UnSupported Opcode");
        }
        return eMONERR_DDC_UNSUPPORTED_VCP_CODE;
    }
    if (reply[4] != code) {
        if (lastTry) {
            CEngineLog::Write(CEngineLog::kError,
                              "~GetProperty() - VCP Code Request Reply Mismatch Error for the Opcode: %x\n", code);
        }
        return eMONERR_DDC_VCP_CODE_MISMATCH;
    }
    return 0;
}

std::uint32_t CDDCCITransport::DecodeGetReply(const byte* reply, std::uint16_t* current, std::uint16_t* maximum) {
    *maximum = static_cast<std::uint16_t>(reply[6] << 8 | reply[7]);
    *current = static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
    return (*maximum == 0 && *current == 0) ? eMONERR_DDC_UNSUPPORTED_VCP_CODE : 0;
}

bool CDDCCITransport::IsCapabilityFragment(std::uint16_t replyLength) {
    return replyLength >= kCapabilityHeader;
}

bool CDDCCITransport::IsLastCapabilityFragment(std::uint16_t replyLength) {
    return replyLength == kCapabilityHeader;
}

bool CDDCCITransport::AppendCapabilityFragment(const byte* reply, std::uint16_t replyLength, std::string& out,
                                               std::uint32_t& offset) {
    const std::uint32_t count = replyLength - kCapabilityHeader;
    if (offset + count > kMaxCapabilityLength) {
        CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - Capability string too long");
        return false;
    }
    out.append(reinterpret_cast<const char*>(reply + 5), count);
    offset += count;
    return true;
}
