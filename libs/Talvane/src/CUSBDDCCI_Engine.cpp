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

constexpr std::uint16_t kGetReplyLength = 11;
constexpr std::uint16_t kCapabilityReplyLength = 38;
constexpr std::uint16_t kAcknowledgeLength = 5;
constexpr int kReplyTries = 3;
constexpr int kNackLimit = 3;          // the fourth NACK ends a Get, Set or capability read
constexpr int kTableNackLimit = 10;    // the eleventh NACK ends a table upload
constexpr std::int16_t kGetDelayMs = 40;
constexpr std::int16_t kSetDelayMs = 100;
constexpr std::int16_t kCapabilityDelayMs = 100;
constexpr std::int16_t kSaveDelayMs = 200;
constexpr unsigned long kAdapterWaitMs = 50;
constexpr unsigned long kNackWaitMs = 100;
constexpr unsigned long kLongSetWaitMs = 8000;
constexpr unsigned long kPacketByteWaitUs = 100;
constexpr std::size_t kPacketBufferSize = 130;
constexpr unsigned long kPacketDataBytes = 124;
constexpr byte kLutCode = 0xE6;
constexpr byte kByteTable = 1;
constexpr byte kWordTable = 2;

bool IsLongSet(byte code) {
    return code == 0x04 || code == 0x1E;  // restore factory defaults, auto setup
}

bool IsNack(const byte* reply, std::uint16_t length) {
    return length == kAcknowledgeLength && reply[2] != 0;
}

}  // namespace

CUSBDDCCI_Engine::CUSBDDCCI_Engine()
    : m_usLastAddress(0),
      m_ucLastRequest(),
      m_sLastRequestLength(0),
      m_bInitialized(false),
      m_pDisplay(nullptr),
      m_strCapabilityString() {}

CUSBDDCCI_Engine::~CUSBDDCCI_Engine() = default;

std::uint32_t CUSBDDCCI_Engine::Initialize() {
    if (m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~CUSBDDCCI Engine is already Intialized");
        return eMONERR_DDC_ALREADY_INITIALIZED;
    }
    Corbisel::IDisplay* display = nullptr;
    if (CEngineSystem::QueryDisplay(&display) != 0 || display == nullptr) {
        CEngineLog::Write(CEngineLog::kError, "~CUSBDDCCI_Engine::Initialize() - IDisplay QueryInterface failed");
        return eMONERR_DDC_QUERY_INTERFACE_FAILED;
    }
    m_pDisplay = display;
    m_bInitialized = true;
    std::string capability;
    if (GetCapabilityString(capability) != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CapabilityString Extraction failed");
        m_bInitialized = false;
        m_pDisplay->Release();
        m_pDisplay = nullptr;
        return eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED;
    }
    m_strCapabilityString = capability;
    CEngineLog::Write(CEngineLog::kError, "%s", m_strCapabilityString.c_str());
    CEngineLog::Write(CEngineLog::kInfo, "CUSBDDCCI Engine initialized");
    return 0;
}

std::uint32_t CUSBDDCCI_Engine::GetCapabilityString(std::string& out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - CUSBDDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    out.clear();
    std::uint32_t offset = 0;
    int nacks = 0;
    m_pDisplay->Lock();
    for (;;) {
        const byte payload[] = {0xF3, static_cast<byte>(offset >> 8), static_cast<byte>(offset)};
        byte request[sizeof(payload) + 3];
        const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
        std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kCapabilityDelayMs);
        if (result != 0) {
            m_pDisplay->Unlock();
            return result;
        }
        CEngineSystem::SleepMilliseconds(kCapabilityDelayMs);

        byte reply[kCapabilityReplyLength];
        std::uint16_t replyLength = 0;
        bool refused = false;
        for (int attempt = 1;; ++attempt) {
            const bool lastTry = attempt == kReplyTries;
            replyLength = kCapabilityReplyLength;
            result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, kCapabilityDelayMs);
            if (result != 0) {
                if (lastTry) {
                    CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - MAX Read error occurred");
                    m_pDisplay->Unlock();
                    return result;
                }
                continue;
            }
            if (IsNack(reply, replyLength)) {
                CEngineLog::Write(CEngineLog::kError, "~USB::GetCapabilityString() - NACK Pkt Received");
                ++nacks;
                refused = true;
                break;
            }
            // An acknowledgement, or a reply too short to carry its offset, is a wrong reply.
            if (replyLength != kAcknowledgeLength && reply[2] == 0xE3 &&
                CDDCCITransport::IsCapabilityFragment(replyLength)) {
                break;
            }
            if (lastTry) {
                CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - Request Reply Mismatch Error");
                m_pDisplay->Unlock();
                return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
            }
        }

        if (refused) {
            offset = 0;
            out.clear();
            if (nacks > kNackLimit) {
                CEngineLog::Write(CEngineLog::kInfo, "USB: Failed to retrieve Capability string !");
                m_pDisplay->Unlock();
                return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
            }
            continue;
        }
        if (CDDCCITransport::IsLastCapabilityFragment(replyLength)) {
            CEngineLog::Write(CEngineLog::kError, "GetCapabilityString() - End of Capability String");
            m_pDisplay->Unlock();
            CEngineLog::Write(CEngineLog::kInfo, "Capability string received!");
            return 0;
        }
        if (!CDDCCITransport::AppendCapabilityFragment(reply, replyLength, out, offset)) {
            m_pDisplay->Unlock();
            return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
        }
    }
}

std::uint32_t CUSBDDCCI_Engine::GetStaticCapabilityString(std::string& out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetStaticCapabilityString() - CUSBDDCCI is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    out = m_strCapabilityString;
    return 0;
}

std::uint32_t CUSBDDCCI_Engine::GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetProperty() - CUSBDDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    m_pDisplay->Lock();
    const byte code = static_cast<byte>(opcode);
    const byte payload[] = {0x01, code};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    byte reply[kGetReplyLength];
    int nacks = 0;
    for (;;) {
        CEngineSystem::SleepMilliseconds(kAdapterWaitMs);
        std::uint32_t result = WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kGetDelayMs);
        if (result != 0) {
            m_pDisplay->Unlock();
            return result;
        }
        CEngineSystem::SleepMilliseconds(kGetDelayMs);

        bool refused = false;
        for (int attempt = 1;; ++attempt) {
            const bool lastTry = attempt == kReplyTries;
            std::uint16_t replyLength = kGetReplyLength;
            result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, kGetDelayMs);
            if (result == 0 && IsNack(reply, replyLength)) {
                CEngineLog::Write(CEngineLog::kError, "~USB::GetCapabilityString() - NACK Pkt Received");
                ++nacks;
                refused = true;
                break;
            }
            if (result == 0) {
                result = CDDCCITransport::CheckGetReply(reply, code, lastTry);
                if (result == 0) {
                    break;
                }
            }
            if (lastTry) {
                m_pDisplay->Unlock();
                return result;
            }
        }
        if (!refused) {
            break;
        }
        if (nacks > kNackLimit) {
            m_pDisplay->Unlock();
            *current = 0;
            *maximum = 0;
            return eMONERR_DDC_GET_REPLY_MISMATCH;
        }
    }
    m_pDisplay->Unlock();
    return CDDCCITransport::DecodeGetReply(reply, current, maximum);
}

std::uint32_t CUSBDDCCI_Engine::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~SetProperty() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    m_pDisplay->Lock();
    const byte code = static_cast<byte>(opcode);
    const byte payload[] = {0x03, code, static_cast<byte>(value >> 8), static_cast<byte>(value)};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    for (int nacks = 0;;) {
        CEngineSystem::SleepMilliseconds(kAdapterWaitMs);
        if (code == 0xFD) {
            CEngineLog::Write(CEngineLog::kError, "LAMP Indicator is set/reset");
        }
        const std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kSetDelayMs);
        if (result != 0) {
            m_pDisplay->Unlock();
            return result;
        }
        if (IsLongSet(code)) {
            CEngineSystem::SleepMilliseconds(kLongSetWaitMs);
        }
        CEngineSystem::SleepMilliseconds(kSetDelayMs);

        byte acknowledge[kAcknowledgeLength];
        std::uint16_t acknowledgeLength = kAcknowledgeLength;
        const std::uint32_t read =
            ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, acknowledge, &acknowledgeLength, 0);
        if (read == 0 && acknowledgeLength == kAcknowledgeLength && acknowledge[2] == 0) {
            m_pDisplay->Unlock();
            return 0;
        }
        CEngineLog::Write(CEngineLog::kError, "~USB::SetProperty() - NACK Pkt Received");
        ++nacks;
        CEngineSystem::SleepMilliseconds(kNackWaitMs);
        if (nacks > kNackLimit) {
            m_pDisplay->Unlock();
            return eMONERR_USB_NACK_LIMIT;
        }
    }
}

std::uint32_t CUSBDDCCI_Engine::SaveCurrentSettings() {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CUSBDDCCI_Engine::SaveCurrentSettings() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {0x0C};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    m_pDisplay->Lock();
    const std::uint32_t result =
        WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kSaveDelayMs);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CUSBDDCCI_Engine::SaveCurrentSettings() - WriteToTheDisplay Failed");
        m_pDisplay->Unlock();
        return result;
    }
    m_pDisplay->Unlock();
    CEngineSystem::SleepMilliseconds(kSaveDelayMs);
    return 0;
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
            byte acknowledge[kAcknowledgeLength];
            std::uint16_t acknowledgeLength = kAcknowledgeLength;
            const std::uint32_t read =
                ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, acknowledge, &acknowledgeLength, 0);
            if (read == 0 && acknowledgeLength == kAcknowledgeLength && acknowledge[2] == 0) {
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

std::uint32_t CUSBDDCCI_Engine::UnInitialize() {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~UnInitialize() - CUSBDDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    m_pDisplay->Release();
    m_pDisplay = nullptr;
    m_bInitialized = false;
    m_strCapabilityString.clear();
    CEngineLog::Write(CEngineLog::kInfo, "DDCCI Engine UnIntialized");
    return 0;
}

std::uint32_t CUSBDDCCI_Engine::WriteToTheDisplay(std::uint16_t address, const byte* request, std::int16_t length,
                                                  std::int16_t retryDelayMs) {
    m_usLastAddress = address;
    // The resend passes the record itself, hence memmove.
    std::memmove(m_ucLastRequest, request, static_cast<std::size_t>(length));
    m_sLastRequestLength = length;
    return CDDCCITransport::Write(m_pDisplay, address, m_ucLastRequest, length, retryDelayMs);
}

std::uint32_t CUSBDDCCI_Engine::ReadFromTheDisplay(std::uint16_t address, byte* reply, std::uint16_t* length,
                                                   std::int16_t retryDelayMs) {
    return CDDCCITransport::Read(m_pDisplay, address, reply, length, retryDelayMs, true, "CUSBDDCCI_Engine",
                                 [this, retryDelayMs]() {
                                     return WriteToTheDisplay(m_usLastAddress, m_ucLastRequest,
                                                              m_sLastRequestLength, retryDelayMs);
                                 });
}
