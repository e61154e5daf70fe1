/*
 * Runs one display's SDK session: a start-up with a limited number of attempts, then reads and
 * writes of control codes through the same SDK object. initializeMonitorControlManager records the
 * display ID that start-up, shutdown and the picture-mode wait rely on, so it comes first. The
 * getters go through read(), which turns a failed getMonitorProperty into a preset. Start-up,
 * reads and writes first ask isSecondRoad() and reach the SDK only when it answers no.
 */
#include "DMRMultiMonitor/agent/MonitorControlManager.h"

#include "DMRMultiMonitor/agent/SystemLog.h"
#include "DMRMultiMonitor/agent/VcpCode.h"
#include "util/Clock.h"

#include <algorithm>
#include <array>

namespace {

// Display model numbers of the monitors that take 2 s to settle after a
// picture-mode change; reads sent sooner see the old mode.
constexpr std::array<std::uint32_t, 11> kPictureModeWaitModels{24001, 24002, 24003, 24004, 24005, 24006,
                                                               24007, 24008, 24009, 24010, 24011};

// The running agent's process name as a wide string; the SDK only logs it.
std::wstring processName()
{
    const std::string name = SystemLog::processName();
    return std::wstring(name.begin(), name.end());
}

}  // namespace

MonitorControlManager::MonitorControlManager(const dmr::DisplayServices& services)
    : m_services(services)
{
}

MonitorControlManager::~MonitorControlManager() = default;

bool MonitorControlManager::needsPictureModeWait(std::uint32_t modelNumber)
{
    return std::find(kPictureModeWaitModels.begin(), kPictureModeWaitModels.end(), modelNumber) !=
           kPictureModeWaitModels.end();
}

// The answer is cached in an atomic because this runs outside the manager's lock. Threads that
// find it unknown together each ask the services and store what they got.
bool MonitorControlManager::isSecondRoad()
{
    Road road = m_road;
    if (road == Road::Unknown) {
        road = m_services.road() == dmr::DisplayRoad::Second ? Road::Second : Road::Sdk;
        m_road = road;
    }
    return road == Road::Second;
}

bool MonitorControlManager::initializeMonitorControlManager(std::uint32_t displayId)
{
    m_cCurrentDisplayID = displayId;
    return initializeMiddleLayers();
}

bool MonitorControlManager::initializeMiddleLayers()
{
    // Drops the answer cached for an earlier session, so this start-up asks the services anew.
    m_road = Road::Unknown;
    if (isSecondRoad()) {
        m_eAppInitializedStatus = kCommunicationFailure;
        return false;
    }
    // Cancelling is noticed only here, so an SDK call or a sleep already under way finishes first.
    // When all six attempts fail, the sleeps alone take 6 x 500 = 3000 ms, as the last failure
    // sleeps too.
    for (int attempt = 0; attempt < kMaxStartupAttempts; ++attempt) {
        if (m_cancelled)
            return false;
        if (m_services.isInMirrorSet(m_cCurrentDisplayID)) {
            SystemLog::write("DDCCI Initialization failed: Display Mirror");
            return false;
        }
        switch (DDCCIAppInit(m_cCurrentDisplayID)) {
        case kInitNotDdcci:
        case kInitNotMaker:
            m_eAppInitializedStatus = kInitialisationFailure;
            SystemLog::write("***UI_APPMANAGER_INIT_FAILED******UI_APPMANAGER_NON_QV_MONITOR******UI_APPMANAGER_"
                             "CALIBRATION_NOT_SUPPORTED******UI_APPMANAGER_NONDDCCI_ERROR***");
            break;
        case kInitStarted:
            m_eAppInitializedStatus = kSessionStarted;
            break;
        default:
            m_eAppInitializedStatus = kCommunicationFailure;
            SystemLog::write("***UI_APPMANAGER_DDCCI_COM_FAILED******UI_APPMANAGER_DDCCI_NO_DISPLAY***");
            break;
        }
        if (m_eAppInitializedStatus == kSessionStarted) {
            SystemLog::write("DDCCI Initialization passed: breaking loop = %d", attempt);
            return true;
        }
        SystemLog::write("DDCCI Initialization failed: inside loop = %d", attempt);
        // Ends what the failed attempt may have opened before the next one starts. It also forgets
        // the road, so the next attempt asks for it again.
        uninitializeDDCCI();
        dmr::clock().sleepMs(kStartupRetryMs);
    }
    return false;
}

// Checks mirroring itself, since it can be called without the start-up loop and the display may
// have joined a mirror set since the loop looked. The code is kept for initErrorCode().
std::uint32_t MonitorControlManager::DDCCIAppInit(std::uint32_t displayId)
{
    m_uMccInitErrCode = m_services.isInMirrorSet(displayId) ? kInitNoDevice : initializeApplicationManager(displayId);
    return m_uMccInitErrCode;
}

std::uint32_t MonitorControlManager::initializeApplicationManager(std::uint32_t displayId)
{
    const std::wstring name = processName();
    if (isSecondRoad())
        return kInitNoDevice;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::uint32_t result = m_objVantoric.InitializeDDCCIStack(name.c_str(), displayId);
    // A stack that is already up counts as a success, and the monitor still has to pass the same
    // two checks. DDC/CI is asked first, so a monitor failing both is reported as kInitNotDdcci.
    if (result == 0 || result == eMONERR_SDK_ALREADY_INITIALIZED) {
        if (!m_objVantoric.IsDDCCIMonitor())
            return kInitNotDdcci;
        return m_objVantoric.IsQVMonitor() ? kInitStarted : kInitNotMaker;
    }
    if (result == eMONERR_DISPLAY_DEVICE_NULL || result == eMONERR_NO_DISPLAY_DEVICE)
        return kInitNoDevice;
    return kInitOtherError;
}

void MonitorControlManager::uninitializeDDCCI()
{
    const std::wstring name = processName();
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_objVantoric.UnInitializeSDK(name.c_str(), m_cCurrentDisplayID);
    }
    m_road = Road::Unknown;
    SystemLog::write("DDCCI Uninitialized = %u", m_cCurrentDisplayID);
}

std::uint32_t MonitorControlManager::getMonitorProperty(std::uint8_t code, std::uint16_t& current,
                                                        std::uint16_t& maximum)
{
    // Returns before current and maximum are touched, so the caller's own values stay in them.
    if (isSecondRoad())
        return eMONERR_ENGINE_NOT_AVAILABLE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_objVantoric.GetProperty(static_cast<T_E_OPCODE>(code), current, maximum, false);
}

std::uint32_t MonitorControlManager::setMonitorProperty(std::uint8_t code, std::int64_t value)
{
    // The parameter is wider than the SDK's 16 bits so that an oversized value is caught here; the
    // cast below would turn 65536 into 0.
    if (value < 0 || value > 0xFFFF) {
        SystemLog::write("VCP 0x%02X: value %lld is outside 0..65535, nothing written", code,
                         static_cast<long long>(value));
        return eMONERR_MCCS_UNSUPPORTED_VALUE;
    }
    if (isSecondRoad())
        return eMONERR_ENGINE_NOT_AVAILABLE;
    std::uint32_t result = 0;
    {
        // The lock ends with this block. The settling wait below then holds up only the calling
        // thread, not SDK calls from others.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        result = m_objVantoric.SetProperty(static_cast<T_E_OPCODE>(code), static_cast<std::uint16_t>(value), false);
    }
    if (code == VCP_CODE::kPictureMode) {
        const std::optional<dmr::DisplayState> display = m_services.display(m_cCurrentDisplayID);
        if (display && needsPictureModeWait(display->modelNumber))
            dmr::clock().sleepMs(kPictureModeWriteWaitMs);
    }
    return result;
}

// Success is an SDK result of 0. On failure the preset is returned outright, whatever the SDK left
// in the two variables.
std::uint16_t MonitorControlManager::read(std::uint8_t code, std::uint16_t preset, bool* ok, bool useMaximum)
{
    std::uint16_t current = preset;
    std::uint16_t maximum = preset;
    const bool success = getMonitorProperty(code, current, maximum) == 0;
    if (ok)
        *ok = success;
    if (!success)
        return preset;
    return useMaximum ? maximum : current;
}

// A failure answers 65535, which a 16-bit value can also be, so only ok tells the two apart.
std::uint16_t MonitorControlManager::getMonitorOpCodeValue(std::uint8_t code, bool* ok)
{
    return read(code, kFailedRead, ok);
}

std::uint16_t MonitorControlManager::getBrightness(bool* ok) { return read(VCP_CODE::kBrightness, 0, ok); }
std::uint16_t MonitorControlManager::getSharpness(bool* ok) { return read(VCP_CODE::kSharpness, 0, ok); }
std::uint16_t MonitorControlManager::getContrast(bool* ok) { return read(VCP_CODE::kContrast, 0, ok); }
std::uint16_t MonitorControlManager::getHDRstatus(bool* ok) { return read(VCP_CODE::kHdrStatus, 0, ok); }
std::uint16_t MonitorControlManager::getCurrentPictureMode(bool* ok) { return read(VCP_CODE::kPictureMode, 0, ok); }
std::uint16_t MonitorControlManager::getResponseTime(bool* ok) { return read(VCP_CODE::kResponseTime, 0, ok); }
// The preset is 65535 instead of 0, so a failed read does not look like a monitor that answered 0.
std::uint16_t MonitorControlManager::getFreeSync(bool* ok) { return read(VCP_CODE::kFreeSync, kFailedRead, ok); }
std::uint16_t MonitorControlManager::getBlackStabilizer(bool* ok) { return read(VCP_CODE::kBlackStabilizer, 0, ok); }
std::uint16_t MonitorControlManager::getGsyncBlackStabilizer(bool* ok)
{
    return read(VCP_CODE::kGsyncBlackStabilizer, 0, ok);
}
std::uint16_t MonitorControlManager::getMotionBlurReduction(bool* ok) { return read(VCP_CODE::kMotionBlur, 0, ok); }
std::uint16_t MonitorControlManager::getAutoPivotMonitorStatus(bool* ok)
{
    return read(VCP_CODE::kAutoPivotStatus, kFailedRead, ok);
}
std::uint16_t MonitorControlManager::getAuxillaryPower(bool* ok) { return read(VCP_CODE::kAuxiliaryPower, 0, ok); }
// This getter and the two after it make the same read and return the whole value; no bits are
// picked out here.
std::uint16_t MonitorControlManager::getMonitorID(bool* ok) { return read(VCP_CODE::kModelId, 0, ok); }
std::uint16_t MonitorControlManager::getIsAutoPivotMonitor(bool* ok) { return read(VCP_CODE::kModelId, 0, ok); }
std::uint16_t MonitorControlManager::getSupportedFreeSync(bool* ok) { return read(VCP_CODE::kModelId, 0, ok); }
std::uint16_t MonitorControlManager::getMonitorIDExtended(bool* ok) { return read(VCP_CODE::kExtendedId, 0, ok); }

// Takes bit 12 of the current value: 0x1000 gives 1, 0x2FFF gives 0. A failed read gives 0 as
// well, so ok is needed to tell it from a clear bit.
std::uint16_t MonitorControlManager::getMultimonitorFwSupported(bool* ok)
{
    return (read(VCP_CODE::kExtendedId, 0, ok) >> 12) & 1;
}

// Unlike getMonitorID, this looks at the maximum the monitor reports for the code, and takes bit 6
// of it: 0x40 gives 1, 0xBF gives 0.
std::uint16_t MonitorControlManager::getMonitorFWSupported(bool* ok)
{
    return (read(VCP_CODE::kModelId, 0, ok, true) >> 6) & 1;
}

std::string MonitorControlManager::getSupportedPictureModeList(bool* ok)
{
    bool allRead = true;
    // Each read has its own flag, so a later success cannot hide an earlier failure in allRead.
    const auto group = [&](std::uint8_t code) {
        bool readOk = false;
        const std::uint16_t value = read(code, 0, &readOk);
        allRead = allRead && readOk;
        return value;
    };
    dmr::clock().sleepMs(kPictureModeListWaitMs);
    std::string list = std::to_string(group(VCP_CODE::kPictureGroup1));
    dmr::clock().sleepMs(kPictureModeListWaitMs);
    list += "#$#" + std::to_string(group(VCP_CODE::kPictureGroup2));
    dmr::clock().sleepMs(kPictureModeListWaitMs);
    const std::uint16_t third = group(VCP_CODE::kPictureGroup3);
    list += "#$#" + std::to_string(third);
    dmr::clock().sleepMs(kPictureModeListWaitMs);
    // Bit 15 of the third mask announces a fourth group. Masks 3, 0, 32769 and 5 give
    // "3#$#0#$#32769#$#5", while a third mask of 1 ends the list after three. A failed third read
    // counts as 0, so the fourth is not asked for.
    if (third & 0x8000)
        list += "#$#" + std::to_string(group(VCP_CODE::kPictureGroup4));
    if (ok)
        *ok = allRead;
    return list;
}
