// CVantoric: VCP property access, capability queries, feature probes and the
// parameter interfaces.
#include <Vantoric/CVantoric.h>

#include "Log.h"
#include "SVantoricInternals.h"

#include <Vantoric/CAsset.h>
#include <Vantoric/CCalibration.h>
#include <Vantoric/CColorSetting.h>
#include <Vantoric/CEDIDInfo.h>
#include <Vantoric/CFactorySetting.h>
#include <Vantoric/CPreference.h>
#include <Vantoric/CSetup.h>

#include <new>

using vantoric::kLevelInfo;
using vantoric::kLevelTrace;
using vantoric::kTagApp;
using vantoric::log;
using vantoric::logf;

namespace {

// Returns the first record with this code, or null. The pointer leads into the vector, so it is
// valid only until the vector is changed or cleared, as UnInitializeSDK does.
const SVCP* findCapability(const std::vector<SVCP>& list, std::uint32_t opcode)
{
    for (const SVCP& record : list) {
        if (record.nOpcode == opcode)
            return &record;
    }
    return nullptr;
}

// The record the start-up probe left for a code, or the code saying why there is none.
std::uint32_t probedRecord(const SVantoricInternals* internals, std::uint32_t opcode, const SVCP** record)
{
    // The order gives the caller the most basic reason first: no internals, no started session,
    // then no record for the code.
    if (!internals)
        return eMONERR_NULL_POINTER;
    if (!internals->m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    *record = findCapability(internals->m_vecCapabilities, opcode);
    return *record ? 0 : eMONERR_OPCODE_NOT_SUPPORTED;
}

// A calibration, colour-setting or preference object that the SDK tracks. The
// object it replaces now belongs to the client that was handed it.
template <class T>
IParentInterface* tracked(T*& slot, IParentInterface*& last, ITalvane* engine)
{
    // When the allocation fails, both the slot and the last pointer keep their earlier objects,
    // and the caller gets null.
    T* object = new (std::nothrow) T(engine);
    if (object) {
        slot = object;
        last = object;
    }
    return object;
}

}  // namespace

// Asks the monitor through the engine, unlike GetCurrent and GetMax, which answer from the
// start-up probe. With checkSupported the code must also be in the probed list; without it, having
// an engine is enough.
std::uint32_t CVantoric::GetProperty(T_E_OPCODE opcode, std::uint16_t& current, std::uint16_t& maximum,
                                     bool checkSupported)
{
    logf(kTagApp, kLevelTrace, "GetProperty:: Opcode [%d]", opcode);
    if (!m_pInternals || !m_pInternals->m_pTalvane) {
        logf(kTagApp, kLevelTrace, "GetProperty:: Opcode [%d] :: Talvane not initialized", opcode);
        return eMONERR_ENGINE_NOT_AVAILABLE;
    }
    // IsSupported is also false before the session has started, so in that state a checked read
    // reports an unsupported code.
    if (checkSupported && !IsSupported(opcode)) {
        log(kTagApp, kLevelTrace, "CVantoric::GetProperty - Opcode not supported");
        return eMONERR_OPCODE_NOT_SUPPORTED;
    }
    const std::uint32_t result = m_pInternals->m_pTalvane->GetProperty(opcode, &current, &maximum);
    if (result != 0)
        log(kTagApp, kLevelTrace, "CVantoric::GetProperty -   Failed ");
    else if (checkSupported)
        logf(kTagApp, kLevelTrace, "GetProperty:: Opcode [%d] value [%d]", opcode, current);
    return result;
}

// Writes through the engine with the same optional check as GetProperty. The probed record is not
// updated here, so read the new value back with GetProperty rather than GetCurrent.
std::uint32_t CVantoric::SetProperty(T_E_OPCODE opcode, std::uint16_t value, bool checkSupported)
{
    if (!m_pInternals || !m_pInternals->m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    if (checkSupported && !IsSupported(opcode))
        return eMONERR_OPCODE_NOT_SUPPORTED;
    const std::uint32_t result = m_pInternals->m_pTalvane->SetProperty(opcode, value);
    if (result != 0)
        log(kTagApp, kLevelInfo, "CVantoric::SetProperty -   Failed ");
    return result;
}

// Looks only at the records probed at start-up and sends nothing to the monitor. False can mean an
// unknown code or a session that has not started; the log tells which.
bool CVantoric::IsSupported(T_E_OPCODE opcode)
{
    if (!m_pInternals) {
        log(kTagApp, kLevelTrace, "CVantoricInternal is not initialized");
        return false;
    }
    if (!m_pInternals->m_bInitialized) {
        log(kTagApp, kLevelTrace, "Vantoric is not initialized");
        return false;
    }
    if (!findCapability(m_pInternals->m_vecCapabilities, opcode)) {
        log(kTagApp, kLevelTrace, "Capability is not found in vector.");
        return false;
    }
    return true;
}

// Gives the maximum stored in the probed record. On an error the output is left as it was.
std::uint32_t CVantoric::GetMax(std::uint8_t opcode, std::uint16_t& maximum)
{
    const SVCP* record = nullptr;
    const std::uint32_t result = probedRecord(m_pInternals, opcode, &record);
    if (result == 0)
        maximum = record->usMaxValue;
    return result;
}

// Gives the value the record holds, which need not be what the monitor shows now.
std::uint32_t CVantoric::GetCurrent(std::uint8_t opcode, std::uint16_t& current)
{
    const SVCP* record = nullptr;
    const std::uint32_t result = probedRecord(m_pInternals, opcode, &record);
    if (result == 0)
        current = record->usCurrentValue;
    return result;
}

// Describes the values a code takes, in one of two ways. For a continuous code, count receives the
// maximum and the array is not written. Otherwise count receives the number of allowed values,
// which are copied into the array. Test isContinuous before reading either.
std::uint32_t CVantoric::GetSupportedValues(std::uint8_t opcode, bool& isContinuous, std::uint16_t* values,
                                            std::uint16_t capacity, std::uint16_t& count)
{
    log(kTagApp, kLevelTrace, "GetSupportedValues() - Enter");
    if (!values)
        return eMONERR_INVALID_BUFFER;
    if (!m_pInternals) {
        log(kTagApp, kLevelTrace, "GetSupportedValues() - VantoricInternal is NULL");
        return eMONERR_NULL_POINTER;
    }
    if (!m_pInternals->m_bInitialized) {
        log(kTagApp, kLevelTrace, "GetSupportedValues() - VantoricInternal is not Initialized");
        return eMONERR_SDK_NOT_INITIALIZED;
    }
    const SVCP* record = findCapability(m_pInternals->m_vecCapabilities, opcode);
    if (!record) {
        log(kTagApp, kLevelTrace, "GetSupportedValues() - Opcode is not in vector table");
        return eMONERR_OPCODE_NOT_SUPPORTED;
    }
    isContinuous = record->bIsContinuous;
    if (isContinuous) {
        log(kTagApp, kLevelTrace, "GetSupportedValues() - Opcode has continuous values");
        count = record->usMaxValue;
    } else {
        const std::size_t allowed = record->vecAllowedValues.size();
        // Limited to what 16 bits can hold: 70000 values are reported as 65535. The capacity test
        // below uses the full number, so such a list is refused and not cut short.
        count = static_cast<std::uint16_t>(allowed > 0xFFFF ? 0xFFFF : allowed);
        logf(kTagApp, kLevelTrace, "Total noncontinuous values are [%d]", count);
        // count is already set here, so the caller can learn the size it needs: with 5 allowed
        // values and room for 3, nothing is copied, count is 5, and a second call with room for 5
        // succeeds. Even a sizing call needs an array pointer that is not null.
        if (allowed > capacity) {
            log(kTagApp, kLevelTrace, "Input buffer size is insufficient");
            return eMONERR_INVALID_BUFFER;
        }
        if (allowed == 0)
            log(kTagApp, kLevelTrace, "GetSupportedValues() - No set of values are defined");
        for (std::size_t i = 0; i < allowed; ++i)
            values[i] = record->vecAllowedValues[i];
    }
    log(kTagApp, kLevelTrace, "GetSupportedValues() - Exit");
    return 0;
}

std::uint32_t CVantoric::GetInputSourceType(std::uint8_t& type)
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    if (!m_pInternals->m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    if (!m_pInternals->m_pTalvane)
        return eMONERR_ENGINE_NULL;
    // Starts from the caller's value, so that the output stays the same if the engine writes
    // nothing.
    std::uint16_t current = type;
    std::uint16_t maximum = 0;
    const std::uint32_t result = m_pInternals->m_pTalvane->GetProperty(0x60, &current, &maximum);
    // Only the low byte names the input: 0x0103 becomes 0x03.
    type = static_cast<std::uint8_t>(current & 0xFF);
    return result;
}

std::uint32_t CVantoric::GetMonitorTechType(char* text, std::size_t size)
{
    // Unlike the property calls this also needs a ready engine; every unmet condition gives the
    // same error.
    if (!m_pInternals || !m_pInternals->m_bInitialized || !m_pInternals->m_pTalvane || !m_pInternals->m_bEngineReady)
        return eMONERR_SDK_NOT_INITIALIZED;
    return m_pInternals->m_pTalvane->GetMonitorTechType(text, size);
}

std::uint32_t CVantoric::SendLUTTable(void* table, std::uint64_t size, std::uint16_t kind)
{
    if (!m_pInternals || !m_pInternals->m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    return m_pInternals->m_pTalvane->SendLUTTable(table, static_cast<unsigned long>(size), kind);
}

// Writes straight to the engine without the supported check. Having no engine counts as success,
// so a periodic caller need not stop its beat between sessions.
std::uint32_t CVantoric::OnHeartBeat()
{
    if (!m_pInternals || !m_pInternals->m_pTalvane)
        return 0;
    return m_pInternals->m_pTalvane->SetProperty(0xF0, 0xFF);
}

// True when at least one of the tracked objects reports a change. Only the object now in each slot
// is asked; one that a later GetInterface call replaced no longer counts.
bool CVantoric::IsSettingsModified()
{
    if (!m_pInternals)
        return false;
    const SVantoricInternals& in = *m_pInternals;
    return (in.m_pCalibration && in.m_pCalibration->IsSettingsModified()) ||
           (in.m_pColorSetting && in.m_pColorSetting->IsSettingsModified()) ||
           (in.m_pPreference && in.m_pPreference->IsSettingsModified());
}

// Clears the marks of the same three objects that IsSettingsModified asks. The two lists must stay
// alike, or a mark could never be cleared.
void CVantoric::ResetDirtyFlag()
{
    if (!m_pInternals)
        return;
    if (m_pInternals->m_pCalibration)
        m_pInternals->m_pCalibration->ResetDirtyFlag();
    if (m_pInternals->m_pColorSetting)
        m_pInternals->m_pColorSetting->ResetDirtyFlag();
    if (m_pInternals->m_pPreference)
        m_pInternals->m_pPreference->ResetDirtyFlag();
}

// Tests the session first, so that probing a feature before the start does not add the log lines
// IsSupported would write.
bool CVantoric::featureSupported(std::uint32_t opcode)
{
    if (!m_pInternals || !m_pInternals->m_bInitialized)
        return false;
    return IsSupported(static_cast<T_E_OPCODE>(opcode));
}

// These probes differ only in their VCP code. 0x66 and 0xFD are the codes CPreference uses for the
// light sensor and the power lamp, so they must change together.
bool CVantoric::IsAutoPivotSupported() { return featureSupported(0xAA); }
bool CVantoric::IsFineWindowSupported() { return featureSupported(0xA4); }
bool CVantoric::IsEzZoomingSupported() { return featureSupported(0x03); }
bool CVantoric::IsEyeFineWindowSupported() { return featureSupported(0xE0); }
bool CVantoric::IsDualWebModeSupported() { return featureSupported(0xE1); }
bool CVantoric::IsImageBoosterSupported() { return featureSupported(0xE2); }
bool CVantoric::IsDualMonSupported() { return featureSupported(0xE3); }
bool CVantoric::IsAutoBrightSupported() { return featureSupported(0x66); }
bool CVantoric::IsPowerLampSupported() { return featureSupported(0xFD); }

// Creates a new parameter object on each call for a known id and hands it out through the base
// pointer. On an error *out is not written.
std::uint32_t CVantoric::GetInterface(IParentInterface** out, T_E_PARENTINTERFACEID id)
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    SVantoricInternals& in = *m_pInternals;
    if (!in.m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    if (!out)
        return eMONERR_NULL_POINTER;
    // May be null, and the objects are created all the same. Their methods deal with it:
    // CSetup::SetInputSource, for one, then answers eMONERR_ENGINE_NOT_AVAILABLE.
    ITalvane* engine = in.m_pTalvane;
    IParentInterface* object = nullptr;
    switch (id) {
    // These three go through tracked, because IsSettingsModified and ResetDirtyFlag need to find
    // them later.
    case CALIBRATION_INTERFACE: object = tracked(in.m_pCalibration, in.m_pLastInterface, engine); break;
    case COLORSETTING_INTERFACE: object = tracked(in.m_pColorSetting, in.m_pLastInterface, engine); break;
    case PREFERENCE_INTERFACE: object = tracked(in.m_pPreference, in.m_pLastInterface, engine); break;
    // From here on the objects are not recorded in the internals, so the pointer handed out is the
    // only one and the client has to dispose of it.
    case ASSET_INTERFACE: object = new (std::nothrow) CAsset(engine, in.m_pEDID, in.m_pDisplayManager); break;
    case FACTORYSETTING_INTERFACE: object = new (std::nothrow) CFactorySetting(engine); break;
    case SETUP_INTERFACE: object = new (std::nothrow) CSetup(engine, in.m_pDisplayManager); break;
    case EDIDINFO_INTERFACE: object = new (std::nothrow) CEDIDInfo(in.m_pEDID); break;
    default:
        *out = nullptr;
        // An unknown id is answered with 0 and a null pointer, so callers must test the pointer as
        // well as the result.
        return 0;
    }
    if (!object)
        return eMONERR_EXCEPTION;
    *out = object;
    return 0;
}
