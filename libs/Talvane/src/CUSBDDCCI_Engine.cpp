#include <Talvane/CUSBDDCCI_Engine.h>

#include "CDDCCITransport.h"
#include "CEngineLog.h"
#include "CEngineSystem.h"

#include <Talvane/TalvaneResult.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using Corbisel::byte;

namespace {

constexpr int kTableNackLimit = 10;    // the eleventh NACK ends a table upload
constexpr std::int16_t kGetDelayMs = 40;
constexpr unsigned long kAdapterWaitMs = 50;
constexpr unsigned long kPacketByteWaitUs = 100;
constexpr std::size_t kPacketBufferSize = 130;
constexpr unsigned long kPacketDataBytes = 124;
constexpr byte kLutCode = 0xE6;
constexpr byte kByteTable = 1;
constexpr byte kWordTable = 2;

}  // namespace

const SLayerTexts CUSBDDCCI_Engine::kTexts = {
    "CUSBDDCCI_Engine",
    "~CUSBDDCCI Engine is already Intialized",
    "~CUSBDDCCI_Engine::Initialize() - IDisplay QueryInterface failed",
    "CUSBDDCCI Engine initialized",
    "~GetStaticCapabilityString() - CUSBDDCCI is not Intialized",
    "~CUSBDDCCI_Engine::SaveCurrentSettings() - DDCCI Engine is not Intialized",
    "~CUSBDDCCI_Engine::SaveCurrentSettings() - WriteToTheDisplay Failed",
    "~UnInitialize() - CUSBDDCCI Engine is not Intialized",
    nullptr,
    "~GetCapabilityString() - CUSBDDCCI Engine is not Intialized",
    "~GetProperty() - CUSBDDCCI Engine is not Intialized",
    true,
};

std::uint32_t CUSBDDCCI_Engine::Initialize() {
    return Open(true);
}

std::uint32_t CUSBDDCCI_Engine::SendLUTTable(const byte* buffer, unsigned long size) {
    return SendTable(buffer, size, kByteTable);
}

std::uint32_t CUSBDDCCI_Engine::SendLUTTable(const std::uint16_t* buffer, unsigned long size) {
    return SendTable(buffer, size, kWordTable);
}

std::uint32_t CUSBDDCCI_Engine::SendTable(const void* table, unsigned long size, byte kind) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~SendLUTTable() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    std::unique_ptr<byte[]> packet(new (std::nothrow) byte[kPacketBufferSize]);
    if (!packet) {
        CEngineLog::Write(CEngineLog::kError, "~SendLUTTable() - Failed to allocate buffer");
        return eMONERR_USB_LUT_BUFFER_ALLOC_FAILED;
    }
    m_pDisplay->Lock();
    int nacks = 0;
    unsigned long position = 0;
    while (position < size) {
        // size and position count table entries: bytes, or words of two bytes.
        const unsigned long entryBytes = kind == kWordTable ? 2 : 1;
        const unsigned long count = std::min(size - position, kPacketDataBytes / entryBytes);
        const unsigned long dataBytes = count * entryBytes;
        packet[0] = CDDCCITransport::kHostAddress;
        packet[1] = static_cast<byte>(0x80 | (3 + dataBytes));
        packet[2] = 0x03;
        packet[3] = kLutCode;
        packet[4] = kind;
        if (kind == kWordTable) {
            const std::uint16_t* words = static_cast<const std::uint16_t*>(table) + position;
            for (unsigned long i = 0; i < count; ++i) {
                packet[5 + 2 * i] = static_cast<byte>(words[i] >> 8);
                packet[6 + 2 * i] = static_cast<byte>(words[i]);
            }
        } else {
            std::memcpy(packet.get() + 5, static_cast<const byte*>(table) + position, count);
        }
        const std::int16_t length = static_cast<std::int16_t>(5 + dataBytes);
        packet[length] = CDDCCITransport::CalculatePacketChecksum(packet.get(), length);
        const std::int16_t packetLength = static_cast<std::int16_t>(length + 1);
        for (;;) {
            CEngineSystem::SleepMilliseconds(kAdapterWaitMs);
            const std::uint32_t result =
                WriteToTheDisplay(CDDCCITransport::kDisplayAddress, packet.get(), packetLength, 0);
            if (result != 0) {
                m_pDisplay->Unlock();
                return result;
            }
            CEngineSystem::SleepMicroseconds(static_cast<unsigned long>(packetLength) * kPacketByteWaitUs);
            if (Acknowledged()) {
                break;
            }
            CEngineLog::Write(CEngineLog::kError, "~USB::SendLUTTable() - NACK Pkt Received");
            if (++nacks > kTableNackLimit) {
                m_pDisplay->Unlock();
                return eMONERR_USB_NACK_LIMIT;
            }
        }
        position += count;
    }
    m_pDisplay->Unlock();
    return 0;
}

std::uint32_t CUSBDDCCI_Engine::GetIdentificationString(unsigned char* out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CUSBDDCCI_Engine::GetIdentificationString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {0xF1};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    m_pDisplay->Lock();
    std::uint32_t result = WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kGetDelayMs);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CUSBDDCCI_Engine::GetIdentificationString() - WriteToTheDisplay failed");
        m_pDisplay->Unlock();
        return result;
    }
    CEngineSystem::SleepMilliseconds(kGetDelayMs);
    byte reply[kTalvaneIdentificationSize];
    std::uint16_t replyLength = kTalvaneIdentificationSize;
    result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, kGetDelayMs);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CUSBDDCCI_Engine::GetIdentificationString() - ReadFromTheDisplay failed");
        m_pDisplay->Unlock();
        return result;
    }
    m_pDisplay->Unlock();
    if (reply[2] != 0xE1) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CUSBDDCCI_Engine::GetIdentificationString() - Request Reply MisMatch Error");
        return eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH;
    }
    std::memset(out, 0, kTalvaneIdentificationSize);
    std::memcpy(out, reply + 3, kTalvaneIdentificationSize - 3);
    return 0;
}
