#pragma once

#include "platform/display/DisplayServices.h"

#include <Vantoric/CVantoric.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The agent's one door to the monitor-control SDK for its display: the
// bounded start-up and its classification, the one read path under the
// manager's lock, the write path and one getter per value the replies carry.
//
// Getters answer the value the monitor sent. A failed read answers the
// getter's preset and, when ok is given, sets *ok to false, so callers can
// tell a failure from a value; nothing here turns a failure into a success.
class MonitorControlManager {
public:
    // Start-up status codes of one attempt.
    enum : std::uint32_t {
        kInitStarted = 1,
        kInitNotDdcci = 5,
        kInitOtherError = 6,
        kInitNotMaker = 7,
        kInitNoDevice = 9,
    };
    // m_eAppInitializedStatus.
    enum AppInitializedStatus : std::int32_t {
        kSessionStarted = 0,
        kCommunicationFailure = 1,
        kInitialisationFailure = 2,
    };
    static constexpr int kMaxStartupAttempts = 6;
    static constexpr int kStartupRetryMs = 500;
    static constexpr int kPictureModeListWaitMs = 100;
    static constexpr int kPictureModeWriteWaitMs = 2000;
    static constexpr std::uint16_t kFailedRead = 0xFFFF;

    explicit MonitorControlManager(const dmr::DisplayServices& services = dmr::DisplayServices::instance());
    ~MonitorControlManager();
    MonitorControlManager(const MonitorControlManager&) = delete;
    MonitorControlManager& operator=(const MonitorControlManager&) = delete;

    bool initializeMonitorControlManager(std::uint32_t displayId);
    bool initializeMiddleLayers();
    std::uint32_t DDCCIAppInit(std::uint32_t displayId);
    std::uint32_t initializeApplicationManager(std::uint32_t displayId);
    void uninitializeDDCCI();
    // Makes a running start-up give up before its next attempt (agent quitting).
    void cancelStartup() { m_cancelled = true; }

    std::uint32_t getMonitorProperty(std::uint8_t code, std::uint16_t& current, std::uint16_t& maximum);
    // Values outside 0..65535 are refused with eMONERR_INVALID_BUFFER and
    // nothing is written: the monitor keeps its value.
    std::uint32_t setMonitorProperty(std::uint8_t code, std::int64_t value);
    std::uint16_t getMonitorOpCodeValue(std::uint8_t code, bool* ok = nullptr);

    std::uint16_t getBrightness(bool* ok = nullptr);
    std::uint16_t getSharpness(bool* ok = nullptr);
    std::uint16_t getContrast(bool* ok = nullptr);
    std::uint16_t getHDRstatus(bool* ok = nullptr);
    std::uint16_t getCurrentPictureMode(bool* ok = nullptr);
    std::uint16_t getResponseTime(bool* ok = nullptr);
    std::uint16_t getFreeSync(bool* ok = nullptr);
    std::uint16_t getBlackStabilizer(bool* ok = nullptr);
    std::uint16_t getGsyncBlackStabilizer(bool* ok = nullptr);
    std::uint16_t getMotionBlurReduction(bool* ok = nullptr);
    std::uint16_t getAutoPivotMonitorStatus(bool* ok = nullptr);
    std::uint16_t getAuxillaryPower(bool* ok = nullptr);
    std::uint16_t getMonitorID(bool* ok = nullptr);
    std::uint16_t getIsAutoPivotMonitor(bool* ok = nullptr);
    std::uint16_t getSupportedFreeSync(bool* ok = nullptr);
    std::uint16_t getMonitorIDExtended(bool* ok = nullptr);
    std::uint16_t getMultimonitorFwSupported(bool* ok = nullptr);
    std::uint16_t getMonitorFWSupported(bool* ok = nullptr);
    // Three or four decimal group masks joined by "#$#". A group whose read
    // fails counts as 0 (no mode of that group), never as another group's mask.
    std::string getSupportedPictureModeList(bool* ok = nullptr);

    std::uint32_t initErrorCode() const { return m_uMccInitErrCode; }
    AppInitializedStatus appInitializedStatus() const { return m_eAppInitializedStatus; }
    std::uint32_t displayId() const { return m_cCurrentDisplayID; }

    // Display model numbers whose monitors need 2 s to settle after a
    // picture-mode change.
    static bool needsPictureModeWait(std::uint32_t modelNumber);

private:
    std::uint16_t read(std::uint8_t code, std::uint16_t preset, bool* ok, bool useMaximum = false);
    // The road is the machine's and stays for a session: asked when a
    // session starts (and when there is none), not for every read.
    bool isSecondRoad();

    std::uint32_t m_uMccInitErrCode = 0;
    AppInitializedStatus m_eAppInitializedStatus = kSessionStarted;
    std::uint32_t m_cCurrentDisplayID = 0;
    CVantoric m_objVantoric;

    const dmr::DisplayServices& m_services;
    // One SDK call at a time: reads hold it as the read path's lock, writes
    // and the session's start and end hold it for their SDK call alone.
    std::recursive_mutex m_lock;
    std::atomic<bool> m_cancelled{false};
    enum class Road : int { Unknown, Sdk, Second };
    std::atomic<Road> m_road{Road::Unknown};
};
