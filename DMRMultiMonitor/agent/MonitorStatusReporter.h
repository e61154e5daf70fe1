#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class MonitorControlManager;

// Builds the agent's five status replies from fresh reads of its monitor,
// with the reads, retries and waits each reply takes. The caller picks the
// thread and the lock and posts the result.
//
// Encodings: "MonitorID" is the display ID as an int, VCP values are shorts
// made from the 16-bit value (0xFFFF arrives as -1), flags are bools where the
// reply says so. A read that fails is never reported as a value: a control
// with a "not supported" value ("currentBrightnesss", "currentContrast",
// "currentSharpness", "currentBlackStabilizer", "currentResponseTime") then
// carries 255, FreeSync carries -1. "IsDDCCIFailed" says only that the SDK
// session did not start.
class MonitorStatusReporter {
public:
    static constexpr std::uint16_t kNotSupported = 255;
    static constexpr int kRetryWaitMs = 100;
    static constexpr int kSupportRetryWaitMs = 200;
    static constexpr int kMaxProbeReads = 10;
    static constexpr int kMaxPictureModePasses = 5;

    // manager may be null (the SDK start-up has not finished); sessionStarted
    // is the start-up's result; gsyncType the launch argument's class.
    MonitorStatusReporter(std::shared_ptr<MonitorControlManager> manager, bool sessionStarted, int gsyncType,
                          std::uint32_t displayId);

    QVariantMap monitorStatus();      // "GetMonitorStatusResponse"
    QVariantMap startupStatus();      // "GetMonitorStatusResponseCLI", start-up form
    QVariantMap commandLineStatus();  // "GetMonitorStatusResponseCLI" with "IsFromCLI"
    QVariantMap supportStatus();      // "ResponseIsDMRSupported"
    QVariantMap gameSettings();       // "ResponseGetGameSettings"

    static QVariant shortValue(std::uint16_t value);

private:
    struct Value {
        std::uint16_t value = 0;
        bool ok = false;
    };
    using Getter = std::uint16_t (MonitorControlManager::*)(bool*);

    bool started() const { return m_manager && m_sessionStarted; }
    Value once(Getter getter);
    // Reads until one succeeds, at most kMaxProbeReads times, waiting after
    // each failure; failureLog/successLog may be null.
    Value untilRead(Getter getter, int waitMs, const char* failureLog, const char* successLog);
    QVariant control(const Value& v) const;
    bool gsyncRule() const { return m_gsyncType == 1 || m_gsyncType == 2; }
    void pictureModePasses(QVariantMap* reply);
    void monitorControlValues(QVariantMap* reply);
    void gameValues(QVariantMap* reply);
    QVariantMap failedForm(const char* const* keys) const;
    // A new reply with its "MonitorID".
    QVariantMap begin();
    Value brightnessProbe(int waitMs);
    void finish(QVariantMap* reply) const;

    std::shared_ptr<MonitorControlManager> m_manager;
    bool m_sessionStarted;
    int m_gsyncType;
    std::uint32_t m_displayId;
};
