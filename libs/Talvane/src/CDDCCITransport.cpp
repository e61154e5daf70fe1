/*
 * Builds DDC/CI frames, moves them over the device library with retries, and judges the replies.
 * It keeps no state: the buffers, the bus lock and the unusable flag belong to the caller. Write
 * and Read separate failures worth another try from those that CannotSucceed names, which end the
 * tries at once through GiveUp. Read also checks length and checksum and calls resend to obtain a
 * new answer. The Get and capability helpers index straight into a reply, so they must run after a
 * successful Read.
 */
#include "CDDCCITransport.h"

#include "CEngineLog.h"

#include <Talvane/TalvaneResult.h>

#include "util/Clock.h"

#include <cstring>

using Corbisel::byte;
namespace ddcci = dmr::ddcci;

namespace {

// The length byte counts the payload below its flag bit, and the frame adds its fixed bytes: 0x88
// gives 8 + 3 = 11. The result is never below kFrameOverhead, so claimed - 1 in Read is a valid
// index.
std::uint16_t ReplyLength(const byte* reply) {
    return static_cast<std::uint16_t>((reply[1] & ddcci::kLengthMask) + ddcci::kFrameOverhead);
}

std::uint32_t GiveUp(Corbisel::IDisplay* display, int deviceResult, bool* unusable) {
    CDDCCITransport::ReportUnusableBus(display, deviceResult);
    *unusable = true;
    return eMONERR_DDC_MAX_RETRY_ERROR;
}

}  // namespace

byte CDDCCITransport::CalculatePacketChecksum(const byte* bytes, std::int16_t count) {
    // A negative count is taken as 0; converted directly to size_t it would become a huge length.
    return ddcci::checksum(bytes, count > 0 ? static_cast<std::size_t>(count) : 0, 0);
}

// The flag must match the direction of the frame, because requests and replies start from their
// own seeds.
byte CDDCCITransport::CalculateChecksum(const byte* bytes, std::int16_t count, bool request) {
    return ddcci::checksum(bytes, count > 0 ? static_cast<std::size_t>(count) : 0,
                           request ? ddcci::kRequestSeed : ddcci::kReplySeed);
}

// For the two-byte payload of a Get, the second byte is 0x82, the checksum covers frame[0] to
// frame[3] and lands in frame[4], and 5 is returned.
std::int16_t CDDCCITransport::BuildRequest(byte* frame, const byte* payload, byte count) {
    frame[0] = ddcci::kHostAddress;
    frame[1] = static_cast<byte>(ddcci::kLengthFlag | count);
    std::memcpy(frame + 2, payload, count);
    const std::int16_t length = static_cast<std::int16_t>(count + 2);
    frame[length] = CalculateChecksum(frame, length, true);
    return static_cast<std::int16_t>(length + 1);
}

bool CDDCCITransport::CannotSucceed(int deviceResult) {
    return deviceResult == Corbisel::kErrPermissionDenied || deviceResult == Corbisel::kErrNoBus ||
           deviceResult == Corbisel::kErrBackendUnavailable;
}

void CDDCCITransport::ReportUnusableBus(Corbisel::IDisplay* display, int deviceResult) {
    unsigned displayId = 0;
    Corbisel::IDisplayInfo* info = display->GetDisplayInfo();
    // Without display info the line is still logged, with display number 0.
    if (info != nullptr) {
        info->GetDisplayID(&displayId);
    }
    CEngineLog::Write(CEngineLog::kError,
                      "~Display %u: the bus at address 0x%02X cannot be used (device-access code 0x%08X)",
                      displayId, static_cast<unsigned>(ddcci::kDisplayBusAddress),
                      static_cast<unsigned>(deviceResult));
}

std::uint32_t CDDCCITransport::Write(Corbisel::IDisplay* display, std::uint16_t address, const byte* request,
                                     std::int16_t length, std::int16_t retryDelayMs, bool* unusable) {
    for (int attempt = 0; attempt < ddcci::kTries; ++attempt) {
        const int result = display->Write(static_cast<byte>(address >> 1), request, static_cast<byte>(length), 0);
        if (result == 0) {
            return 0;
        }
        if (CannotSucceed(result)) {
            return GiveUp(display, result, unusable);
        }
        // Runs after the last failed try as well, so giving up costs kTries delays.
        dmr::clock().sleepMs(retryDelayMs);
    }
    // *unusable is left as it was: repeated ordinary failures do not condemn the bus.
    CEngineLog::Write(CEngineLog::kError, "~WriteToTheDisplay() - Maximum retries failure");
    return eMONERR_DDC_MAX_RETRY_ERROR;
}

std::uint32_t CDDCCITransport::Read(Corbisel::IDisplay* display, std::uint16_t address, byte* reply,
                                    std::uint16_t* length, std::int16_t retryDelayMs, bool acknowledgePackets,
                                    const char* owner, const Resend& resend, bool* unusable) {
    // Kept because *length becomes the reply length on return. It must fit in a byte, since the
    // device read takes it as one.
    const std::uint16_t capacity = *length;
    std::uint16_t replyLength = 0;
    byte received = 0;
    for (int attempt = 0; attempt < ddcci::kTries; ++attempt) {
        // A short reply must never be read with the bytes of an earlier one.
        std::memset(reply, 0, capacity);
        const int readResult =
            display->Read(static_cast<byte>(address >> 1), reply, static_cast<byte>(capacity), 0, &received);
        if (readResult != 0) {
            if (CannotSucceed(readResult)) {
                *length = replyLength;
                return GiveUp(display, readResult, unusable);
            }
            // A bus error only waits and reads again; the request is not resent.
            dmr::clock().sleepMs(ddcci::kBusErrorWaitMs);
            CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): Bus Error");
            continue;
        }
        // Accepted on its size alone, before the checksum test; judging the status byte is left to
        // the caller.
        if (acknowledgePackets && received == ddcci::kAckLength) {
            *length = ddcci::kAckLength;
            return 0;
        }
        const std::uint16_t claimed = ReplyLength(reply);
        // Tested before the checksum, which would otherwise run past the buffer: with room for 11
        // bytes, a claimed length of 130 is never used as an index.
        if (claimed > capacity) {
            // The length byte claims more than the buffer holds: a corrupted
            // frame, handled like one with a bad checksum.
            replyLength = 0;
        } else {
            replyLength = claimed;
            if (CalculateChecksum(reply, static_cast<std::int16_t>(claimed - 1), false) == reply[claimed - 1]) {
                // A null message has a correct checksum but carries no data: the display has no
                // answer to give yet. It gets a pause and the request once more.
                if (reply[1] != ddcci::kNullMessage) {
                    *length = replyLength;
                    return 0;
                }
                CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): NULL message");
                dmr::clock().sleepMs(ddcci::kNullMessageWaitMs);
                const std::uint32_t resent = resend();
                if (resent != 0) {
                    *length = replyLength;
                    return resent;
                }
                dmr::clock().sleepMs(retryDelayMs);
                continue;
            }
        }
        // Reached after a bad checksum or an impossible length. If the resend fails, the read ends
        // with the resend's own code, since no new answer can be expected.
        const std::uint32_t resent = resend();
        if (resent != 0) {
            *length = replyLength;
            return resent;
        }
        dmr::clock().sleepMs(retryDelayMs);
        CEngineLog::Write(CEngineLog::kError, "~ReadFromTheDisplay(): Checksum Error");
    }
    *length = replyLength;
    CEngineLog::Write(CEngineLog::kError, "~%s::ReadFromTheDisplay() -  eMONERR_DDC_MAX_RETRY_ERROR Error", owner);
    return eMONERR_DDC_MAX_RETRY_ERROR;
}

// The order of the tests matters: bytes 3 and 4 hold a result and a code only in a Get reply, and
// an unsupported result is reported as such whatever code the reply carries.
std::uint32_t CDDCCITransport::CheckGetReply(const byte* reply, byte code, bool lastTry) {
    if (reply[2] != ddcci::kGetVcpReply) {
        if (lastTry) {
            CEngineLog::Write(CEngineLog::kError, "~GetProperty() - Request Reply Mismatch");
        }
        return eMONERR_DDC_GET_REPLY_MISMATCH;
    }
    if (reply[3] == ddcci::kGetResultUnsupported) {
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

// Both values arrive high byte first, the maximum before the current one: 00 64 00 32 in bytes 6
// to 9 gives a maximum of 100 and a current value of 50.
std::uint32_t CDDCCITransport::DecodeGetReply(const byte* reply, std::uint16_t* current, std::uint16_t* maximum) {
    *maximum = static_cast<std::uint16_t>(reply[6] << 8 | reply[7]);
    *current = static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
    return (*maximum == 0 && *current == 0) ? eMONERR_DDC_UNSUPPORTED_VCP_CODE : 0;
}

bool CDDCCITransport::IsCapabilityFragment(std::uint16_t replyLength) {
    return replyLength >= ddcci::kCapabilityHeader;
}

bool CDDCCITransport::IsLastCapabilityFragment(std::uint16_t replyLength) {
    return replyLength == ddcci::kCapabilityHeader;
}

bool CDDCCITransport::AppendCapabilityFragment(const byte* reply, std::uint16_t replyLength, std::string& out,
                                               std::uint32_t& offset) {
    // The caller must have passed the reply through IsCapabilityFragment, because the subtraction
    // would wrap for a shorter one.
    const std::uint32_t count = replyLength - ddcci::kCapabilityHeader;
    // Reaching the limit exactly is allowed: 4064 + 32 passes, while 4096 + 1 fails and leaves out
    // and offset unchanged.
    if (offset + count > kMaxCapabilityLength) {
        CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - Capability string too long");
        return false;
    }
    out.append(reinterpret_cast<const char*>(reply + 5), count);
    offset += count;
    return true;
}
