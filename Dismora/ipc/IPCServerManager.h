#pragma once

#include <QString>
#include <QVariantMap>

#include "Dismora/ipc/IPCxTCPServer.h"

#include <cstdint>
#include <optional>

class AppDelegate;
class DisplayInfo;
class JSONParser;

// The command handler of the command-line server: the gate that decides
// from the application's state whether a request may run, the dispatcher,
// the replies, the pending set that the core's reply builder checks, and
// the three tracker files the client reads before it connects.
class IPCServerManager {
public:
    static IPCServerManager& sharedManager();

    // The gate; every request text of the held client enters here.
    void messageReceivedFromClientWithMessage(const QString& message);
    void handleCommand(const JSONParser& command);
    QVariantMap generateHelpMessageFor(const QString& displayId) const;

    void clientConnected();
    // What the client had pending (a set to check, values owed to it) goes
    // with it.
    void clientDisconnected();
    void clientAlreadyConnected();

    // Replies. Any thread may call them; the server sends in call order.
    void sendMessageToCLI(const QString& reply);
    void sendDictionaryToCLI(const QVariantMap& reply);
    // In a request's handler: the held client is owed the display's values,
    // which leave for it once the agent answers, unless it has gone by then.
    void fetchMonitorDetails(std::uint32_t displayId);
    void sendDisplayListValuesToClient();
    void sendFWUpdateProgressToCLI(int progress);
    void sendFWStatusToCLI(const QString& code);

    static bool isValidInt(const QString& text);
    // The value of a whole-number text; nothing when it is none or overflows.
    static std::optional<qint64> integerValue(const QString& text);
    static bool isMonitorControlValueInRange(const QString& text);
    static bool isMonitorControlValueInRangeForBlackStabilizer(const QString& text);
    static int fetchFreeSyncInt(const DisplayInfo* info, const QString& value);
    static int fetchMotionBlurInt(const QString& value);

    void writeAppReInitStateToCLI(bool reinitialising);
    void writeClientsCountToCLI(int count);
    void writeLaunchWithPopupMessageToCLI();
    void writeLaunchWithoutPopupMessageToCLI();

    bool readMonitorDataToCLI() const { return m_monitorDataToCLI; }
    void updateMonitorDataToCLI(bool value);

    bool isFWUpdateFromCLI() const { return m_isFWUpdateFromCLI; }
    // Whether replies are still to come to the held client that no request
    // of it waits for: the progress and final status of a firmware update
    // that runs (the core's flag) or that the command line started and that
    // has not yet ended.
    bool outputToCome() const;
    // How long a client that asked for a monitor's values is owed them
    // (IPCxTCPServer::owesReply) when its agent does not answer.
    static constexpr int kValueReplyWaitMs = 60000;
    void updateIsFWUpdateFromCLI(bool value) { m_isFWUpdateFromCLI = value; }
    int readAppUIState() const { return m_eAppUIState; }
    // Shows the main window again after a command-line update that hid it.
    void handleResumeAppUIRequest();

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
    // The reply a client gets while Dismora cannot answer yet.
    void sendNotReady();
    void sendError(const QString& code);
    void handleValueCommand(AppDelegate& app, int command, const JSONParser& request, const DisplayInfo* info);
    void handleSetCommand(AppDelegate& app, int command, const JSONParser& request, const DisplayInfo* info);
    void handleFirmwareCommand(int command, const JSONParser& request, const DisplayInfo* info);
    // What follows the firmware commands' device reads, back on the interface thread.
    void finishFirmwareCommand(int command, const std::optional<QString>& path, int links,
                               const std::optional<QString>& version);
    // The package a command line names, resolved; empty unless it is a
    // readable regular file ending in ".zip".
    static QString commandLinePackage(const QString& path);

    bool m_monitorDataToCLI = false;
    bool m_isFWUpdateFromCLI = false;
    int m_eAppUIState = 0;
    QString m_setValue;
    int m_setCommandType = 0;
    std::uint32_t m_setDisplayId = 0;
};
