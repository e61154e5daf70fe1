#include <Talvane/CTalvane.h>

#include "CEngineLog.h"
#include "CInstanceHolder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kRead = CMCCS_Engine::kRead;
constexpr std::uint32_t kWrite = CMCCS_Engine::kWrite;

std::uint32_t NotInitialized(const char* text) {
    return CEngineLog::Fail(eMONERR_ENGINE_NOT_INITIALIZED, text);
}

}  // namespace

std::uint32_t CTalvane::GetInstance(CTalvane** out) {
    return CInstanceHolder<CTalvane>::Acquire(out);
}

std::uint32_t CTalvane::ReleaseInstance() {
    return CInstanceHolder<CTalvane>::Release();
}

CTalvane::CTalvane()
    : m_Mutex(), m_bInitialized(false), m_bValidate(true), m_DDCCIEngine(), m_MCCSEngine(&m_DDCCIEngine) {}

CTalvane::~CTalvane() = default;

std::uint32_t CTalvane::Initialize() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    return InitializeLocked(nullptr, 0, false, true);
}

std::uint32_t CTalvane::Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool readCapabilities) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    return InitializeLocked(opcodes, count, true, readCapabilities);
}

std::uint32_t CTalvane::InitializeLocked(const std::uint32_t* opcodes, std::uint32_t count, bool listed,
                                         bool readCapabilities) {
    if (m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~Talvane is already Intialized");
        return eMONERR_ENGINE_ALREADY_INITIALIZED;
    }
    CEngineLog::Write(CEngineLog::kInfo, "Talvane is initializing...");
    std::uint32_t result = m_DDCCIEngine.Initialize(readCapabilities);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~DDCCI Engine Intialization failed");
        return result;
    }
    result = listed ? m_MCCSEngine.Initialize(opcodes, count, readCapabilities) : m_MCCSEngine.Initialize();
    if (result != 0) {
        m_DDCCIEngine.UnInitialize();
        CEngineLog::Write(CEngineLog::kError, "~MCCS Engine Intialization failed");
        return result;
    }
    if (!readCapabilities) {
        m_bValidate = false;
    }
    m_bInitialized = true;
    CEngineLog::Write(CEngineLog::kInfo, "Talvane Initialized");
    return 0;
}

std::uint32_t CTalvane::GetIdentificationString(unsigned char* out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CTalvane::GetIdentificationString() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_DDCCIEngine.GetIdentificationString(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CTalvane::GetIdentificationString() - GetIdentificationString failed");
    }
    return result;
}

std::uint32_t CTalvane::GetSupportedControls(std::vector<SVCP>& out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CTalvane::GetSupportedControls() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_MCCSEngine.EnumerateCapabilities(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CTalvane::GetSupportedControls() - EnumerateCapabilities failed");
    }
    return result;
}

std::uint32_t CTalvane::GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) {
    CEngineLog::Write(CEngineLog::kError, "~GetProperty() - ENTER");
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~GetProperty() - Talvane is not Initialized");
    }
    if (m_bValidate) {
        const std::uint32_t result = m_MCCSEngine.Validate(opcode, kRead, 1);
        if (result != 0) {
            CEngineLog::Write(CEngineLog::kError, "~GetProperty() - Validation Failed");
            return result;
        }
    }
    const std::uint32_t result = m_DDCCIEngine.GetProperty(opcode, current, maximum);
    if (result == 0) {
        CEngineLog::Write(CEngineLog::kInfo, "Opcode [%x] - [Max = %d, Current = %d]\n", opcode, *maximum, *current);
    }
    return result;
}

std::uint32_t CTalvane::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~SetProperty() - Talvane is not Initialized");
    }
    if (m_bValidate) {
        const std::uint32_t result = m_MCCSEngine.Validate(opcode, kWrite, value);
        if (result != 0) {
            return result;
        }
    }
    const std::uint32_t result = m_DDCCIEngine.SetProperty(opcode, value);
    if (result == 0) {
        CEngineLog::Write(CEngineLog::kInfo, "Property set to [New Value = %d] for the Opcode: %x\n", value, opcode);
    }
    return result;
}

std::uint32_t CTalvane::SaveCurrentSettings() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CTalvane::SaveCurrentSettings() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_DDCCIEngine.SaveCurrentSettings();
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CTalvane::SaveCurrentSettings() - DDCCI SaveCurrentSettings call failed");
    }
    return result;
}

std::uint32_t CTalvane::GetStaticCapabilityVector(std::vector<SVCP>& out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~GetStaticCapabilityVector() - Talvane is not Initialized");
    }
    return m_MCCSEngine.GetStaticCapabilityVector(out);
}

std::uint32_t CTalvane::SendLUTTable(void* buffer, unsigned long size, std::uint16_t) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~SendLUTTable() - Talvane is not Initialized");
    }
    // The I2C path always writes byte pairs, whatever kind the caller names.
    return m_DDCCIEngine.SendLUTTable(static_cast<const Corbisel::byte*>(buffer), size);
}

std::uint32_t CTalvane::UnInitialize() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~UnInitialize() - Talvane is not Initialized");
    }
    m_bInitialized = false;
    m_MCCSEngine.UnInitialize();
    m_DDCCIEngine.UnInitialize();
    CEngineLog::Write(CEngineLog::kInfo, "Talvane UnInitialized");
    return 0;
}

std::uint32_t CTalvane::GetMonitorTechType(char* out, std::size_t size) {
    if (out == nullptr || size == 0) {
        return eMONERR_NULL_POINTER;
    }
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("GetMonitorTechType() - Talvane is not Initialized");
    }
    std::string type;
    m_MCCSEngine.GetMonitorTechType(type);
    const std::size_t length = std::min(type.size(), size - 1);
    std::memcpy(out, type.data(), length);
    out[length] = '\0';
    return 0;
}
