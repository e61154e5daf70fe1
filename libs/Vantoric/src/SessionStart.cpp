/*
 * Starts a session in a fixed order: run refuses a missing or already started session, bind sets
 * up the display manager, counts the displays and describes one or two of them in
 * m_arrDisplayTable, and only then is the engine started. A step that returns a nonzero code ends
 * the start-up there. The kind of the request decides how many steps are taken and which codes the
 * caller sees, since SDKList replaces several of them with its own. Results are left in the shared
 * internals and in the caller's USB flag.
 */
#include "SessionStart.h"

#include "ActiveDisplays.h"
#include "Log.h"
#include "SVantoricInternals.h"

#include <Vantoric/CVantoric.h>

#include <Corbisel/Corbisel.h>

namespace vantoric {

// Both references must outlive this object; usbSupported is the caller's own variable. internals
// may be null: run checks it once, and the private steps rely on that check.
SessionStart::SessionStart(CVantoric& sdk, SVantoricInternals* internals, bool& usbSupported)
    : m_sdk(sdk), m_pInternals(internals), m_bUSBSupported(usbSupported)
{
}

std::uint32_t SessionStart::run(const Request& request)
{
    log(kTagStack, kLevelTrace, "Inside InitializeSDK()");
    if (!m_pInternals) {
        log(kTagStack, kLevelTrace, "m_pInternal not initilized");
        return eMONERR_NULL_POINTER;
    }
    // Tested before anything is touched, so a second start-up leaves the running session as it is.
    if (m_pInternals->m_bInitialized) {
        log(kTagStack, kLevelTrace, "Vantoric is alredy initilized");
        return eMONERR_SDK_ALREADY_INITIALIZED;
    }
    char name[96];
    narrowName(request.applicationName, name, sizeof name);
    logf(kTagApp, kLevelInfo, "Requested Application Name[%s]", name);

    std::uint32_t result = bind(request);
    if (result != 0)
        return result;

    switch (request.kind) {
    case Kind::DDCCIStack: result = m_pInternals->IntializeTLWithNoCapabilityString(); break;
    case Kind::SDK: result = m_pInternals->IntializeTL(); break;
    case Kind::SDKList: result = m_pInternals->IntializeTL(request.opcodes, request.count); break;
    }
    // Undone in reverse order, the engine first and then the display manager. When a list start-up
    // had settled on USB, the engine's own code is replaced by eMONERR_USB_INIT_FAILED.
    if (result != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - InitializeTLAppMng failed");
        m_pInternals->UnIntializeTL();
        m_pInternals->UnInitDisplayCorbisel();
        return (request.kind == Kind::SDKList && m_bUSBSupported) ? eMONERR_USB_INIT_FAILED : result;
    }
    // Set only once the engine has started, so a failed run does not make the next attempt answer
    // eMONERR_SDK_ALREADY_INITIALIZED.
    m_pInternals->m_bInitialized = true;
    // The agent's engine was started without the capability string, so its start-up does not ask
    // for the capability vector.
    if (request.kind != Kind::DDCCIStack)
        m_sdk.GetCapabilityVector();
    log(kTagApp, kLevelInfo, "Initialize SDK end");
    return 0;
}

std::uint32_t SessionStart::bind(const Request& request)
{
    const bool list = request.kind == Kind::SDKList;
    std::uint32_t result = m_pInternals->InitDisplayCorbisel(request.displayId, false);
    if (result != 0) {
        m_pInternals->UnInitDisplayCorbisel();
        return list ? eMONERR_NO_DISPLAY_DEVICE : result;
    }
    const int enumerated = m_pInternals->m_pDisplayManager->EnumerateDisplayDevices(&m_pInternals->m_unDisplayCount);
    if (enumerated != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - EnumerateDisplayDevices failed");
        m_pInternals->UnInitDisplayCorbisel();
        return list ? eMONERR_NO_DISPLAY_DEVICE : static_cast<std::uint32_t>(enumerated);
    }
    // Enumeration can succeed and still find nothing; here all three kinds get the same code.
    if (m_pInternals->m_unDisplayCount == 0) {
        log(kTagApp, kLevelTrace, "InitializeSDK::~Initialize() - No Display Device found");
        m_pInternals->UnInitDisplayCorbisel();
        return eMONERR_NO_DISPLAY_DEVICE;
    }
    logf(kTagApp, kLevelTrace, "Enumeration completed - [%d] devices found", m_pInternals->m_unDisplayCount);
    std::uint32_t mainId = 0;
    std::uint32_t otherId = 0;
    m_pInternals->GetMonitorsInfo(mainId, otherId);

    result = bindFirst(request);
    // The agent's start-up ends with the one requested display and reaches neither the second
    // table row nor the USB choice.
    if (result != 0 || request.kind == Kind::DDCCIStack)
        return result;
    if (m_pInternals->m_unDisplayCount > 1) {
        result = bindSecond(request);
        if (result != 0)
            return result;
    }
    return chooseUsb(request);
}

// Example: if GetDisplayID fails with 5, SDK and DDCCIStack return 5 unchanged, while SDKList
// returns eMONERR_DISPLAY_DEVICE_NULL.
std::uint32_t SessionStart::bindingFailed(const Request& request, std::uint32_t code)
{
    if (request.kind != Kind::SDKList)
        return code;
    m_pInternals->UnInitDisplayCorbisel();
    return eMONERR_DISPLAY_DEVICE_NULL;
}

// The agent binds a single display, so its model name goes into the main field even when that
// display is not the main one.
char* SessionStart::modelFieldFor(const Request& request, std::uint32_t displayId)
{
    if (request.kind == Kind::DDCCIStack || displayId == ActiveDisplays::mainDisplay())
        return m_pInternals->m_szMainModelName;
    return m_pInternals->m_szOtherModelName;
}

std::uint32_t SessionStart::bindFirst(const Request& request)
{
    Corbisel::IDisplayManager* manager = m_pInternals->m_pDisplayManager;
    Corbisel::IDisplay* display = manager->GetDisplay(request.displayId);
    if (!display) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor1 - Display device is NULL");
        return bindingFailed(request, eMONERR_DISPLAY_DEVICE_NULL);
    }
    Corbisel::IDisplayInfo* info = display->GetDisplayInfo();
    if (!info) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor1 - Display Information is NULL");
        return bindingFailed(request, eMONERR_DISPLAY_DEVICE_NULL);
    }
    unsigned id = 0;
    int result = info->GetDisplayID(&id);
    if (result != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor1 - DisplayName could not be retrieved");
        return bindingFailed(request, static_cast<std::uint32_t>(result));
    }
    // From here on the ID that the display itself reports is used, not the requested one.
    result = manager->SetActiveDisplay(id);
    if (result != 0) {
        logf(kTagApp, kLevelTrace, "~Initialize() - Active display could not be set to [%d]", id);
        return bindingFailed(request, static_cast<std::uint32_t>(result));
    }
    m_pInternals->m_unActiveDisplayID = id;
    m_pInternals->refreshDisplayInfo();
    if (!m_pInternals->describeDisplay(info, id, m_pInternals->m_arrDisplayTable[0], modelFieldFor(request, id))) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor1 - Model Number could not be retrieved");
        return eMONERR_EDID_READ_FAILED;
    }
    log(kTagApp, kLevelTrace, "Monitor1 processed");
    return 0;
}

std::uint32_t SessionStart::bindSecond(const Request& request)
{
    // Takes the display that was not requested. With main 1 and other 2, a request for 1 gives 2
    // and a request for 2 gives 1. Its description goes into row 1, while the active display stays
    // the one set by bindFirst.
    const std::uint32_t secondId = request.displayId == m_pInternals->m_unMainDisplayID
                                       ? m_pInternals->m_unOtherDisplayID
                                       : m_pInternals->m_unMainDisplayID;
    Corbisel::IDisplay* display = m_pInternals->m_pDisplayManager->GetDisplay(secondId);
    if (!display) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor2 - Display Information is NULL");
        return bindingFailed(request, eMONERR_DISPLAY_DEVICE_NULL);
    }
    Corbisel::IDisplayInfo* info = display->GetDisplayInfo();
    if (!info) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor2 - DisplayName could not be retrieved");
        return bindingFailed(request, eMONERR_DISPLAY_DEVICE_NULL);
    }
    if (!m_pInternals->describeDisplay(info, secondId, m_pInternals->m_arrDisplayTable[1],
                                       modelFieldFor(request, secondId))) {
        log(kTagApp, kLevelTrace, "~Initialize() - Monitor2 - Model Number could not be retrieved");
        return eMONERR_EDID_READ_FAILED;
    }
    log(kTagApp, kLevelInfo, "Monitor2 processed");
    return 0;
}

std::uint32_t SessionStart::chooseUsb(const Request& request)
{
    // The monitor is qualified (and its qualification logged) whether or not
    // the caller allows the USB path.
    Corbisel::IDisplay* display = m_pInternals->m_pDisplayManager->GetDisplay(request.displayId);
    const bool qualifies = m_sdk.IsSupportedUSBCommunication(display);
    if (request.enableUSB && qualifies) {
        // run reads this flag later to choose the code of a list start-up whose engine fails.
        m_bUSBSupported = true;
        if (m_pInternals->PerformUSBInitalization(request.displayId) != 0) {
            m_pInternals->UnInitDisplayCorbisel();
            return request.kind == Kind::SDKList ? eMONERR_USB_INIT_FAILED : eMONERR_SDK_NOT_INITIALIZED;
        }
        return 0;
    }
    // Not an error: without permission or a qualifying monitor, the session goes on without the
    // USB path.
    m_bUSBSupported = false;
    log(kTagApp, kLevelTrace, "IsSupportedUSBCommunication - Failes");
    return 0;
}

}  // namespace vantoric
