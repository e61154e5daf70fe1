#include <Talvane/CUSBTalvane.h>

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

std::uint32_t CUSBTalvane::GetInstance(CUSBTalvane** out) {
    return CInstanceHolder<CUSBTalvane>::Acquire(out);
}

std::uint32_t CUSBTalvane::ReleaseInstance() {
    return CInstanceHolder<CUSBTalvane>::Release();
}

CUSBTalvane::CUSBTalvane()
    : m_bInitialized(false), m_USBDDCCIEngine(), m_MCCSEngine(&m_USBDDCCIEngine), m_Mutex() {}

CUSBTalvane::~CUSBTalvane() = default;

std::uint32_t CUSBTalvane::Initialize() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    return InitializeLocked(nullptr, 0, false);
}

std::uint32_t CUSBTalvane::Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    // The adapter path always reads, validates and probes the listed codes.
    return InitializeLocked(opcodes, count, true);
}

std::uint32_t CUSBTalvane::InitializeLocked(const std::uint32_t* opcodes, std::uint32_t count, bool listed) {
    if (m_bInitialized) {
        return CEngineLog::Fail(eMONERR_ENGINE_ALREADY_INITIALIZED,
                                listed ? "~CUSBTalvane is already Intialized" : "~CUSBTalvane  is already Intialized");
    }
    CEngineLog::Write(CEngineLog::kInfo, "CUSBTalvane is initializing...");
    std::uint32_t result = m_USBDDCCIEngine.Initialize();
    if (result != 0) {
        return CEngineLog::Fail(result,
                                listed ? "~DDCCI Engine Intialization failed" : "~CUSBTalvane Intialization failed");
    }
    result = listed ? m_MCCSEngine.Initialize(opcodes, count, true) : m_MCCSEngine.Initialize();
    if (result != 0) {
        m_USBDDCCIEngine.UnInitialize();
        return CEngineLog::Fail(result, "~MCCS Engine Intialization failed");
    }
    m_bInitialized = true;
    CEngineLog::Write(CEngineLog::kInfo, "CUSBTalvane Initialized");
    return 0;
}

std::uint32_t CUSBTalvane::GetIdentificationString(unsigned char* out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CUSBTalvane::GetIdentificationString() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_USBDDCCIEngine.GetIdentificationString(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CUSBTalvane::GetIdentificationString() - GetIdentificationString failed");
    }
    return result;
}

std::uint32_t CUSBTalvane::GetSupportedControls(std::vector<SVCP>& out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CUSBTalvane::GetSupportedControls() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_MCCSEngine.EnumerateCapabilities(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CUSBTalvane::GetSupportedControls() - EnumerateCapabilities failed");
    }
    return result;
}

std::uint32_t CUSBTalvane::GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~GetProperty() - Talvane is not Initialized");
    }
    const std::uint32_t checked = m_MCCSEngine.Validate(opcode, kRead, 1);
    if (checked != 0) {
        return checked;
    }
    const std::uint32_t result = m_USBDDCCIEngine.GetProperty(opcode, current, maximum);
    if (result == 0) {
        CEngineLog::Write(CEngineLog::kInfo, "Opcode [%x] - [Max = %d, Current = %d]\n", opcode, *maximum, *current);
    }
    return result;
}

std::uint32_t CUSBTalvane::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~SetProperty() - Talvane is not Initialized");
    }
    const std::uint32_t checked = m_MCCSEngine.Validate(opcode, kWrite, value);
    if (checked != 0) {
        return checked;
    }
    const std::uint32_t result = m_USBDDCCIEngine.SetProperty(opcode, value);
    if (result == 0) {
        CEngineLog::Write(CEngineLog::kInfo, "Property set to [New Value = %d] for the Opcode: %x\n", value, opcode);
    }
    return result;
}

std::uint32_t CUSBTalvane::SaveCurrentSettings() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("CUSBTalvane::SaveCurrentSettings() - Talvane is not Initialized");
    }
    const std::uint32_t result = m_USBDDCCIEngine.SaveCurrentSettings();
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "CUSBTalvane::SaveCurrentSettings() - DDCCI SaveCurrentSettings call failed");
    }
    return result;
}

std::uint32_t CUSBTalvane::GetStaticCapabilityVector(std::vector<SVCP>& out) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~GetStaticCapabilityVector() - Talvane is not Initialized");
    }
    return m_MCCSEngine.GetStaticCapabilityVector(out);
}

std::uint32_t CUSBTalvane::SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~SendLUTTable() - Talvane is not Initialized");
    }
    // Kind 2 is a table of 16-bit words (size counts words), anything else one of bytes.
    if (kind == 2) {
        return m_USBDDCCIEngine.SendLUTTable(static_cast<const std::uint16_t*>(buffer), size);
    }
    return m_USBDDCCIEngine.SendLUTTable(static_cast<const Corbisel::byte*>(buffer), size);
}

std::uint32_t CUSBTalvane::UnInitialize() {
    CEngineMutex::CScopedLock lock(m_Mutex);
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!m_bInitialized) {
        return NotInitialized("~UnInitialize() - Talvane is not Initialized");
    }
    m_bInitialized = false;
    m_MCCSEngine.UnInitialize();
    m_USBDDCCIEngine.UnInitialize();
    CEngineLog::Write(CEngineLog::kInfo, "Talvane UnInitialized");
    return 0;
}

std::uint32_t CUSBTalvane::GetMonitorTechType(char* out, std::size_t size) {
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
