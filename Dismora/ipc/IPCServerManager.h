#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

// The command-line server's manager, as far as the application core uses it:
// the three tracker files the client reads before it connects, the pending
// set of the last set command and the reply flag. The server itself serves
// no client yet, so nothing is ever pending.
class IPCServerManager {
public:
    using ReplyCallback = std::function<void(const QVariantMap& record)>;

    static IPCServerManager& sharedManager();

    void writeAppReInitStateToCLI(bool reinitialising);
    void writeClientsCountToCLI(int count);
    void writeLaunchWithPopupMessageToCLI();
    void writeLaunchWithoutPopupMessageToCLI();

    bool readMonitorDataToCLI() const { return m_monitorDataToCLI; }
    void updateMonitorDataToCLI(bool value) { m_monitorDataToCLI = value; }

    QString readSetValueRequested() const { return m_setValue; }
    int readSetRequestedCommandType() const { return m_setCommandType; }
    std::uint32_t readSetRequestedDisplayID() const { return m_setDisplayId; }
    void updateSetValueRequested(const QString& value) { m_setValue = value; }
    void updateSetRequestedCommandType(int type) { m_setCommandType = type; }
    void updateSetRequestedDisplayID(std::uint32_t displayId) { m_setDisplayId = displayId; }

    static QString reInitTrackerFile();
    static QString clientCountTrackerFile();
    static QString launchTrackerFile();

private:
    IPCServerManager() = default;
    static void writeTracker(const QString& path, const QVariantMap& entries);

    bool m_monitorDataToCLI = false;
    QString m_setValue;
    int m_setCommandType = 0;
    std::uint32_t m_setDisplayId = 0;
};
