#include <Talvane/CDDCCI_Engine.h>

#include "CDDCCITransport.h"
#include "CEngineLog.h"
#include "CEngineSystem.h"

#include <Talvane/TalvaneResult.h>

#include <cstring>

using Corbisel::byte;

namespace {

constexpr std::uint16_t kGetReplyLength = 11;
constexpr std::uint16_t kCapabilityReplyLength = 38;
constexpr int kReplyTries = 3;
constexpr std::int16_t kGetDelayMs = 40;
constexpr std::int16_t kSetDelayMs = 100;
constexpr std::int16_t kCapabilityDelayMs = 100;
constexpr std::int16_t kSaveDelayMs = 200;
constexpr unsigned long kLongSetWaitMs = 8000;
constexpr byte kLutCode = 0xE6;

bool IsLongSet(byte code) {
    return code == 0x04 || code == 0x1E;  // restore factory defaults, auto setup
}

}  // namespace

CDDCCI_Engine::CDDCCI_Engine()
    : m_usLastAddress(0),
      m_ucLastRequest(),
      m_sLastRequestLength(0),
      m_bInitialized(false),
      m_pDisplay(nullptr),
      m_strCapabilityString() {}

CDDCCI_Engine::~CDDCCI_Engine() = default;

std::uint32_t CDDCCI_Engine::Initialize(bool readCapabilities) {
    if (m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~DDCCI Engine is already Intialized");
        return eMONERR_DDC_ALREADY_INITIALIZED;
    }
    Corbisel::IDisplay* display = nullptr;
    if (CEngineSystem::QueryDisplay(&display) != 0 || display == nullptr) {
        CEngineLog::Write(CEngineLog::kError, "~CDDCCI_Engine::Initialize() - IDisplay QueryInterface failed");
        return eMONERR_DDC_QUERY_INTERFACE_FAILED;
    }
    m_pDisplay = display;
    m_bInitialized = true;
    if (!readCapabilities) {
        CEngineLog::Write(CEngineLog::kInfo, "DDCCI Engine initialized");
        return 0;
    }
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
    CEngineLog::Write(CEngineLog::kInfo, "DDCCI Engine initialized");
    return 0;
}

std::uint32_t CDDCCI_Engine::GetCapabilityString(std::string& out) {
    CEngineLog::Write(CEngineLog::kError, "CDDCCI_Engine::GetCapabilityString");
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    out.clear();
    std::uint32_t offset = 0;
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
                CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - READ RETRY");
                continue;
            }
            // A reply too short to carry its offset is treated as a wrong reply.
            if (reply[2] == 0xE3 && CDDCCITransport::IsCapabilityFragment(replyLength)) {
                break;
            }
            if (lastTry) {
                CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - Request Reply Mismatch Error");
                m_pDisplay->Unlock();
                return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
            }
            CEngineLog::Write(CEngineLog::kError,
                              "~GetCapabilityString() - Request Reply Mismatch Error -  Retrying");
        }

        if (CDDCCITransport::IsLastCapabilityFragment(replyLength)) {
            CEngineLog::Write(CEngineLog::kError, "GetCapabilityString() - End of Capability String");
            CEngineLog::Write(CEngineLog::kInfo, "~GetCapabilityString: Calling Unlock");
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

std::uint32_t CDDCCI_Engine::GetStaticCapabilityString(std::string& out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetStaticCapabilityString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    out = m_strCapabilityString;
    return 0;
}

std::uint32_t CDDCCI_Engine::GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) {
    CEngineLog::Write(CEngineLog::kError, "~GetProperty() - Enter");
    CEngineLog::Write(CEngineLog::kError, "GetProperty:: Opcode [%d]", static_cast<int>(opcode));
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~GetProperty() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte code = static_cast<byte>(opcode);
    const byte payload[] = {0x01, code};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    m_pDisplay->Lock();
    std::uint32_t result = WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kGetDelayMs);
    if (result != 0) {
        m_pDisplay->Unlock();
        return result;
    }
    CEngineSystem::SleepMilliseconds(kGetDelayMs);

    byte reply[kGetReplyLength];
    for (int attempt = 1;; ++attempt) {
        const bool lastTry = attempt == kReplyTries;
        std::uint16_t replyLength = kGetReplyLength;
        result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, kGetDelayMs);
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
    m_pDisplay->Unlock();
    return CDDCCITransport::DecodeGetReply(reply, current, maximum);
}

std::uint32_t CDDCCI_Engine::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~SetProperty() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte code = static_cast<byte>(opcode);
    const byte payload[] = {0x03, code, static_cast<byte>(value >> 8), static_cast<byte>(value)};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    m_pDisplay->Lock();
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
    m_pDisplay->Unlock();
    return 0;
}

std::uint32_t CDDCCI_Engine::SaveCurrentSettings() {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~CDDCCI_Engine::SaveCurrentSettings() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {0x0C};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    m_pDisplay->Lock();
    const std::uint32_t result =
        WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, kSaveDelayMs);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CDDCCI_Engine::SaveCurrentSettings() - WriteToTheDisplay Failed");
        m_pDisplay->Unlock();
        return result;
    }
    m_pDisplay->Unlock();
    CEngineSystem::SleepMilliseconds(kSaveDelayMs);
    return 0;
}

std::uint32_t CDDCCI_Engine::SendLUTTable(const byte* buffer, unsigned long size) {
    if (size % 2 != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CDDCCI_Engine::SendLUTTable buffer size must be even");
        return eMONERR_DDC_LUT_ODD_SIZE;
    }
    for (unsigned long i = 0; i < size; i += 2) {
        const std::uint16_t value = static_cast<std::uint16_t>(buffer[i] << 8 | buffer[i + 1]);
        const std::uint32_t result = SetProperty(kLutCode, value);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

std::uint32_t CDDCCI_Engine::GetIdentificationString(unsigned char* out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CDDCCI_Engine::GetIdentificationString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {0xF1};
    byte request[sizeof(payload) + 3];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    byte reply[kTalvaneIdentificationSize] = {};
    byte readLength = kTalvaneIdentificationSize;
    const byte address = static_cast<byte>(CDDCCITransport::kDisplayAddress >> 1);
    m_pDisplay->Lock();
    const int result =
        m_pDisplay->WriteRead(address, address, request, reply, static_cast<byte>(length), &readLength, 0);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CDDCCI_Engine::GetIdentificationString() - ReadFromTheDisplay failed");
        m_pDisplay->Unlock();
        return static_cast<std::uint32_t>(result);
    }
    m_pDisplay->Unlock();
    if (reply[2] != 0xE1) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CDDCCI_Engine::GetIdentificationString() - Request Reply MisMatch Error");
        return eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH;
    }
    std::memset(out, 0, kTalvaneIdentificationSize);
    std::memcpy(out, reply + 3, kTalvaneIdentificationSize - 3);
    return 0;
}

std::uint32_t CDDCCI_Engine::UnInitialize() {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~UnInitialize() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    m_pDisplay->Release();
    m_pDisplay = nullptr;
    m_bInitialized = false;
    m_strCapabilityString.clear();
    CEngineLog::Write(CEngineLog::kInfo, "DDCCI Engine UnIntialized");
    return 0;
}

std::uint32_t CDDCCI_Engine::WriteToTheDisplay(std::uint16_t address, const byte* request, std::int16_t length,
                                               std::int16_t retryDelayMs) {
    m_usLastAddress = address;
    // The resend passes the record itself, hence memmove.
    std::memmove(m_ucLastRequest, request, static_cast<std::size_t>(length));
    m_sLastRequestLength = length;
    return CDDCCITransport::Write(m_pDisplay, address, m_ucLastRequest, length, retryDelayMs);
}

std::uint32_t CDDCCI_Engine::ReadFromTheDisplay(std::uint16_t address, byte* reply, std::uint16_t* length,
                                                std::int16_t retryDelayMs) {
    return CDDCCITransport::Read(m_pDisplay, address, reply, length, retryDelayMs, false, "CDDCCI_Engine",
                                 [this, retryDelayMs]() {
                                     return WriteToTheDisplay(m_usLastAddress, m_ucLastRequest,
                                                              m_sLastRequestLength, retryDelayMs);
                                 });
}
