// CVantoric: construction, start-ups, shut-down, identity and display binding.
// Property access is in CVantoricProperties.cpp, the USB virtual serial path
// in CVantoricUsb.cpp.
#include <Vantoric/CVantoric.h>

#include "Log.h"
#include "SVantoricInternals.h"
#include "SessionStart.h"

#include <Corbisel/Corbisel.h>

#include <new>

using vantoric::kLevelInfo;
using vantoric::kLevelTrace;
using vantoric::kTagApp;
using vantoric::kTagStack;
using vantoric::log;
using vantoric::logf;
using vantoric::SessionStart;

// The allocation does not throw, so an object can exist without its internals. That is why the
// methods test m_pInternals before using it.
CVantoric::CVantoric()
    : m_pInternals(new (std::nothrow) SVantoricInternals),
      m_eMonitorInterface{},
      m_VCOMInfo{},
      m_bIsVCOMInterfaceAlive(false),
      m_bUSBSupported(false)
{
    if (!m_pInternals)
        log(kTagApp, kLevelInfo, "CVantoric::CVantoric() - Exception in CVantoric");
}

CVantoric::~CVantoric()
{
    log(kTagApp, kLevelInfo, "CVantoric::~CVantoric() - Start");
    delete m_pInternals;
    m_pInternals = nullptr;
    log(kTagStack, kLevelTrace, "CVantoric::~CVantoric() - End");
}

// The three start-ups only fill in a request; SessionStart does the work. This one leaves
// enableUSB at the request's default.
std::uint32_t CVantoric::InitializeDDCCIStack(const wchar_t* applicationName, std::uint32_t displayId)
{
    SessionStart::Request request;
    request.kind = SessionStart::Kind::DDCCIStack;
    request.applicationName = applicationName;
    request.displayId = displayId;
    return SessionStart(*this, m_pInternals, m_bUSBSupported).run(request);
}

std::uint32_t CVantoric::InitializeSDK(const wchar_t* applicationName, std::uint32_t displayId, bool enableUSB)
{
    SessionStart::Request request;
    request.kind = SessionStart::Kind::SDK;
    request.applicationName = applicationName;
    request.displayId = displayId;
    request.enableUSB = enableUSB;
    return SessionStart(*this, m_pInternals, m_bUSBSupported).run(request);
}

std::uint32_t CVantoric::InitializeSDK(const wchar_t* applicationName, std::uint32_t displayId,
                                       const std::uint32_t* opcodes, std::int32_t count, bool enableUSB)
{
    SessionStart::Request request;
    request.kind = SessionStart::Kind::SDKList;
    request.applicationName = applicationName;
    request.displayId = displayId;
    // A missing list or a negative count asks for no codes rather than for
    // a walk through memory that is not a list.
    request.opcodes = opcodes;
    // A count of -1, or a count of 5 with a null list, becomes 0; a list with a count of 3 passes
    // as 3.
    request.count = (opcodes && count > 0) ? static_cast<std::uint32_t>(count) : 0;
    request.enableUSB = enableUSB;
    return SessionStart(*this, m_pInternals, m_bUSBSupported).run(request);
}

// Tears the session down and builds it again in a fixed order: display manager, enumeration,
// active display, TL, capabilities. Each step needs the one before it. An error returns at once,
// and m_bInitialized, cleared by the teardown, is not set here, so later calls are refused until a
// start succeeds.
std::uint32_t CVantoric::ReInitialize(const wchar_t* applicationName, std::uint32_t displayId)
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    log(kTagApp, kLevelTrace, "ReInitialization started...");
    // The result needs no test: the only error is missing internals, which was ruled out above.
    UnInitializeSDK(applicationName, displayId);

    SVantoricInternals& in = *m_pInternals;
    std::uint32_t result = in.InitDisplayCorbisel(displayId, false);
    if (result != 0)
        return result;
    const int enumerated = in.m_pDisplayManager->EnumerateDisplayDevices(&in.m_unDisplayCount);
    if (enumerated != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - EnumerateDisplayDevices failed");
        return static_cast<std::uint32_t>(enumerated);
    }
    // Enumeration can succeed and still find nothing, so the count is tested separately.
    if (in.m_unDisplayCount == 0) {
        log(kTagApp, kLevelTrace, "ReInitialize::~Initialize() - No Display Device found");
        return eMONERR_NO_DISPLAY_DEVICE;
    }
    const int active = in.m_pDisplayManager->SetActiveDisplay(displayId);
    if (active != 0) {
        log(kTagApp, kLevelInfo, "Failed - Active Display cannot be set ");
        return static_cast<std::uint32_t>(active);
    }
    result = in.IntializeTL();
    if (result != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - InitializeTLAppMng failed");
        return result;
    }
    // Must be set before the next call, because GetCapabilityVector returns without doing anything
    // while the flag is false.
    in.m_bInitialized = true;
    GetCapabilityVector();
    log(kTagApp, kLevelTrace, "ReInitialization completed!");
    return 0;
}

// Undoes a start in reverse: the interfaces first, then TL, and the display manager after it. It
// does not ask whether a session is running, which ReInitialize relies on, and fails only without
// internals.
std::uint32_t CVantoric::UnInitializeSDK(const wchar_t*, std::uint32_t)
{
    log(kTagApp, kLevelTrace, "UnInitialization Started...");
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    SVantoricInternals& in = *m_pInternals;
    in.ClearInterfaces();
    in.UnIntializeTL();
    m_VCOMInfo.VCOMDeviceName[0] = '\0';
    m_VCOMInfo.VCOMCalloutPath[0] = '\0';
    in.UnInitDisplayCorbisel();
    // Drops the probed records, so that feature queries cannot answer from the previous session.
    in.m_vecCapabilities.clear();
    in.m_bInitialized = false;
    log(kTagApp, kLevelTrace, "UnInitialize SDK - End");
    return 0;
}

bool CVantoric::IsQVMonitor()
{
    if (!m_pInternals)
        return false;
    log(kTagApp, kLevelTrace, "CVantoric::IsQVMonitor");
    return m_pInternals->IsQVMonitor(true);
}

// A started session is not enough, since the engine may not have become ready; all three
// conditions must hold.
bool CVantoric::IsDDCCIMonitor()
{
    return m_pInternals && m_pInternals->m_bInitialized && m_pInternals->m_bEngineReady;
}

std::uint32_t CVantoric::SetActiveDisplay(const wchar_t*, std::uint32_t displayId)
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    // Also protects the next step, which uses the display manager without testing the pointer.
    if (!m_pInternals->m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    const int result = m_pInternals->m_pDisplayManager->SetActiveDisplay(displayId);
    if (result != 0) {
        logf(kTagApp, kLevelInfo, "Failed - Active Display cannot be set to %u", displayId);
        return static_cast<std::uint32_t>(result);
    }
    // Stored only after the manager accepted the display, so after a failure GetActiveDisplay
    // still reports the previous one.
    m_pInternals->m_unActiveDisplayID = displayId;
    return 0;
}

std::uint32_t CVantoric::GetActiveDisplay(std::uint16_t& active)
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    if (!m_pInternals->m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    active = static_cast<std::uint16_t>(m_pInternals->m_unActiveDisplayID);
    return 0;
}

void CVantoric::GetMonitorsInfo(std::uint32_t& mainDisplayId, std::uint32_t& otherDisplayId)
{
    if (m_pInternals)
        m_pInternals->GetMonitorsInfo(mainDisplayId, otherDisplayId);
}

// The count and the error codes share the return value, so callers must rule out the two error
// codes before using it as a number.
std::uint32_t CVantoric::GetDisplayCount()
{
    if (!m_pInternals)
        return eMONERR_NULL_POINTER;
    if (!m_pInternals->m_bInitialized)
        return eMONERR_SDK_NOT_INITIALIZED;
    return m_pInternals->m_unDisplayCount;
}

std::uint32_t CVantoric::EnableAdditionalInterface(DeviceInterfaceEnum value)
{
    m_eMonitorInterface = value;
    return 0;
}

// Refreshes the static capability list. This is not the list IsSupported searches; that one is
// m_vecCapabilities in the internals. Before a start the old list is kept, while a started session
// with an engine that is not ready ends with an empty one.
void CVantoric::GetCapabilityVector()
{
    if (!m_pInternals || !m_pInternals->m_bInitialized || !m_pInternals->m_pTalvane)
        return;
    m_vecCapabilityOpcode.clear();
    if (m_pInternals->m_bEngineReady)
        m_pInternals->m_pTalvane->GetStaticCapabilityVector(m_vecCapabilityOpcode);
}
