#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class AppDelegate;
class DisplayInfo;

// The application delegate's side of the command-line server: a requested
// setting becomes an agent command, a fresh status reply becomes the
// client's reply record, and a pending set is checked against what the
// monitor reads back.
class CommandLineBridge : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QVariantMap& record)>;

    explicit CommandLineBridge(AppDelegate* delegate);

    static void sendCommandToUpdateMonitorControl(const QVariant& command, const QString& value, std::uint32_t display);
    static void sendCommandToUpdateGameSettingsForCLI(const QVariant& command, const QString& value,
                                                      std::uint32_t display);

    void sendMonitorBrightnessValue(const QString& value, std::uint32_t display);
    void sendMonitorContrastValue(const QString& value, std::uint32_t display);
    void sendMonitorSharpnessValue(const QString& value, std::uint32_t display);
    void sendMonitorBlackStabilizerValue(const QString& value, std::uint32_t display);
    void sendMonitorFreeSyncValue(const QString& value, std::uint32_t display);
    void sendMonitorMotionBlurValue(const QString& value, std::uint32_t display);
    void sendMonitorResponseTimeValue(const QString& value, std::uint32_t display);
    void sendMonitorPictureModeValue(const QString& value, std::uint32_t display);

    // Asks the display's agent for its values; the next command-line status
    // reply of that display is handed to callback, once (replies of other
    // displays leave it waiting).
    void retrieveMonitorValueForCLI(std::uint32_t display, Callback callback);
    // Where every command-line status reply goes, whatever its display. All
    // three run on the interface thread, as the status replies do.
    void registerCallBackToCLI(Callback callback);
    // The client that asked has gone: no status reply is made for it.
    void dropOwedReply();

    // Handler of "GetMonitorStatusResponseCLI" and "ResponseUpdateMonitorGameSettingCLI".
    void onCmdGetMonitorResponseCLI(const QVariantMap& reply);
    void checkAndUpdateMonitorDataToCLI(const QVariantMap& reply);

    bool checkAndCloseIfNonCompatiblePopUpIsOpen(bool close);
    bool checkAndCloseIfAnyPopUpIsOpen(bool close);

    // The client's record of a monitor (all zeros and empty lists for none).
    static QVariantMap replyRecord(const DisplayInfo* record);

private:
    // The text the pending set is compared with; empty when the reply does
    // not carry the control that was set.
    QString readBack(int commandType, const QVariantMap& reply, const QVariantMap& record, DisplayInfo* info,
                     bool* matched) const;

    AppDelegate* m_delegate;
    Callback m_callback;
    // The display whose reply m_callback waits for; none when it takes any.
    std::optional<std::uint32_t> m_callbackDisplay;
};
