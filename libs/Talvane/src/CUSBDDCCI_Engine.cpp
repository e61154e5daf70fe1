/*
 * Sends look-up tables to the display and reads its identification string as DDC/CI messages, for
 * a display that sits behind the adapter. Each exchange refuses an uninitialised engine, calls
 * BeginExchange, takes the bus through CBusGuard and only then writes. A table is cut into packets
 * that are resent until the display acknowledges them, while the identification is one request
 * followed by one reply. Errors come back as result codes, and out is filled only once the reply
 * has passed its check.
 */
#include <Talvane/CUSBDDCCI_Engine.h>

#include "CBusGuard.h"
#include "CDDCCITransport.h"
#include "CEngineLog.h"

#include <Talvane/TalvaneResult.h>

#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using Corbisel::byte;
namespace ddcci = dmr::ddcci;

namespace {

constexpr int kTableNackLimit = 10;  // the eleventh NACK ends a table upload

}  // namespace

// The texts are matched to the fields of SLayerTexts by position, so an entry added or moved here
// must follow the order of that declaration.
const SLayerTexts CUSBDDCCI_Engine::kTexts = {
    "CUSBDDCCI_Engine",
    "~CUSBDDCCI Engine is already Intialized",
    "~CUSBDDCCI_Engine::Initialize() - IDisplay QueryInterface failed",
    "CUSBDDCCI Engine initialized",
    "~GetStaticCapabilityString() - CUSBDDCCI is not Intialized",
    "~CUSBDDCCI_Engine::SaveCurrentSettings() - DDCCI Engine is not Intialized",
    "~CUSBDDCCI_Engine::SaveCurrentSettings() - WriteToTheDisplay Failed",
    "~UnInitialize() - CUSBDDCCI Engine is not Intialized",
    "~GetCapabilityString() - CUSBDDCCI Engine is not Intialized",
    "~GetProperty() - CUSBDDCCI Engine is not Intialized",
    true,
};

std::uint32_t CUSBDDCCI_Engine::Initialize() {
    return Open(true);
}

std::uint32_t CUSBDDCCI_Engine::SendLUTTable(const byte* buffer, unsigned long size) {
    return SendTable(buffer, size, ddcci::kByteTable);
}

std::uint32_t CUSBDDCCI_Engine::SendLUTTable(const std::uint16_t* buffer, unsigned long size) {
    return SendTable(buffer, size, ddcci::kWordTable);
}

// Cuts the table into packets and moves position on only after an acknowledgement, so entries
// reach the display in order and without gaps. An empty table takes the bus, sends nothing and
// returns 0.
std::uint32_t CUSBDDCCI_Engine::SendTable(const void* table, unsigned long size, byte kind) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~SendLUTTable() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    // The nothrow form yields null when memory runs out, which lets the failure leave as a result
    // code instead of an exception.
    std::unique_ptr<byte[]> packet(new (std::nothrow) byte[ddcci::kPacketSize]);
    if (!packet) {
        CEngineLog::Write(CEngineLog::kError, "~SendLUTTable() - Failed to allocate buffer");
        return eMONERR_USB_LUT_BUFFER_ALLOC_FAILED;
    }
    BeginExchange();
    // The guard lives until the function returns, so the packets of one table go out under a
    // single hold of the bus.
    CBusGuard bus(m_pDisplay);
    if (bus.Result() != 0) {
        return bus.Result();
    }
    int nacks = 0;
    unsigned long position = 0;
    while (position < size) {
        // size and position count table entries: bytes, or words of two bytes.
        const unsigned long entryBytes = kind == ddcci::kWordTable ? 2 : 1;
        // Two words left give count 2 and dataBytes 4 if the packet has room for them. The length
        // byte then carries 3 + 4 = 7, because the opcode, table code and kind bytes count as
        // well.
        const unsigned long count = std::min<unsigned long>(size - position, ddcci::kPacketData / entryBytes);
        const unsigned long dataBytes = count * entryBytes;
        packet[0] = ddcci::kHostAddress;
        packet[1] = static_cast<byte>(ddcci::kLengthFlag | (3 + dataBytes));
        packet[2] = ddcci::kSetVcp;
        packet[3] = ddcci::kTableCode;
        packet[4] = kind;
        if (kind == ddcci::kWordTable) {
            const std::uint16_t* words = static_cast<const std::uint16_t*>(table) + position;
            for (unsigned long i = 0; i < count; ++i) {
                // Words travel high byte first whatever the host's byte order: 0x0102 is sent as
                // 01 02.
                packet[5 + 2 * i] = static_cast<byte>(words[i] >> 8);
                packet[6 + 2 * i] = static_cast<byte>(words[i]);
            }
        } else {
            std::memcpy(packet.get() + ddcci::kPacketHeader, static_cast<const byte*>(table) + position, count);
        }
        const std::int16_t length = static_cast<std::int16_t>(ddcci::kPacketHeader + dataBytes);
        // The checksum goes right behind the bytes it covers. With two words these are 5 + 4 = 9
        // bytes, so it lands in packet[9] and 10 bytes are sent.
        packet[length] = CDDCCITransport::CalculatePacketChecksum(packet.get(), length);
        const std::int16_t packetLength = static_cast<std::int16_t>(length + 1);
        // Sends the same packet again after each NACK. A failed write ends the whole upload at
        // once instead.
        for (;;) {
            dmr::clock().sleepMs(ddcci::kAdapterWaitMs);
            const std::uint32_t result =
                WriteToTheDisplay(CDDCCITransport::kDisplayAddress, packet.get(), packetLength, 0);
            if (result != 0) {
                return result;
            }
            // The pause grows with the packet, checksum included, and comes before the
            // acknowledgement is asked for.
            dmr::clock().sleepUs(std::int64_t{packetLength} * ddcci::kPacketByteWaitUs);
            if (Acknowledged()) {
                break;
            }
            // A missing acknowledgement can also mean that the bus is gone. That case must leave
            // before the NACK count, or the loop would keep writing to a bus that cannot answer.
            if (m_bBusUnusable) {
                return eMONERR_DDC_MAX_RETRY_ERROR;
            }
            CEngineLog::Write(CEngineLog::kError, "~USB::SendLUTTable() - NACK Pkt Received");
            // The count runs over the whole table and is not reset per packet, so ten NACKs spread
            // over many packets use up the allowance.
            if (++nacks > kTableNackLimit) {
                return eMONERR_USB_NACK_LIMIT;
            }
        }
        position += count;
    }
    return 0;
}

// out must have room for kTalvaneIdentificationSize bytes. It is left untouched on each error
// return.
std::uint32_t CUSBDDCCI_Engine::GetIdentificationString(unsigned char* out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CUSBDDCCI_Engine::GetIdentificationString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {ddcci::kIdentification};
    byte request[sizeof(payload) + ddcci::kFrameOverhead];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    byte reply[kTalvaneIdentificationSize];
    {
        // The guard's life ends with this block, so the bus is given back before the reply is
        // examined.
        BeginExchange();
        CBusGuard bus(m_pDisplay);
        if (bus.Result() != 0) {
            return bus.Result();
        }
        std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, ddcci::kGetWaitMs);
        if (result != 0) {
            CEngineLog::Write(CEngineLog::kError,
                              "~CUSBDDCCI_Engine::GetIdentificationString() - WriteToTheDisplay failed");
            return result;
        }
        // The display needs time to prepare its answer between the request and the read.
        dmr::clock().sleepMs(ddcci::kGetWaitMs);
        std::uint16_t replyLength = kTalvaneIdentificationSize;
        result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, ddcci::kGetWaitMs);
        if (result != 0) {
            CEngineLog::Write(CEngineLog::kError,
                              "~CUSBDDCCI_Engine::GetIdentificationString() - ReadFromTheDisplay failed");
            return result;
        }
    }
    // The reply's opcode stands at index 2, behind the address and length bytes.
    if (reply[2] != ddcci::kIdentificationReply) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CUSBDDCCI_Engine::GetIdentificationString() - Request Reply MisMatch Error");
        return eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH;
    }
    std::memset(out, 0, kTalvaneIdentificationSize);
    // Drops the three leading bytes of the reply. The last three bytes of out therefore keep the
    // zeros from the memset.
    std::memcpy(out, reply + 3, kTalvaneIdentificationSize - 3);
    return 0;
}
