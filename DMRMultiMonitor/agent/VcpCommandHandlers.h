#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MonitorControlManager;

// The agent's commands that write one VCP value or read single values: each
// takes the command's userInfo, applies the command's display filter, works
// through the monitor-control manager and answers the reply's userInfo, or
// none when the command does not address this agent. Replies carry the full
// 16-bit value read back; 65535 means the read-back failed, also when no SDK
// session exists yet.
//
// Any process of the session may post a command, so a write is made only
// when it is one that the command's own senders make: a code they write, a
// value that is a decimal integer, and no more than the maximum the monitor
// reports for that code. A refused write is logged and otherwise treated as
// one the monitor refused: the reply carries the value read back.
class VcpCommandHandlers {
public:
    using ManagerSource = std::function<std::shared_ptr<MonitorControlManager>()>;

    static constexpr std::uint16_t kFailedRead = 0xFFFF;
    static constexpr int kReReadWaitMs = 100;
    static constexpr int kFreeSyncReReadWaitMs = 1000;
    static constexpr int kMaxReReads = 3;
    static constexpr int kPivotFirstWaitMs = 100;
    static constexpr int kPivotRetryWaitMs = 200;
    static constexpr int kMaxPivotReads = 5;

    // The commands that write, each with the codes its senders write.
    enum class WriteCommand { Control, GameSetting, GameSettingForCommandLine, PresetPictureMode };

    VcpCommandHandlers(std::uint32_t displayId, int gsyncType, ManagerSource manager);

    static bool mayWrite(WriteCommand command, std::uint8_t code);

    // "updateMonitorControlCmd" -> "updateMonitorControlResponse".
    std::optional<QVariantMap> updateMonitorControl(const QVariantMap& userInfo);
    // "GetMonitorOpcodeValue" -> "GetMonitorOpcodeValueResponse".
    std::optional<QVariantMap> getOpcodeValue(const QVariantMap& userInfo);
    // "CmdUpdateMonitorGameSetting" -> "ResponseUpdateMonitorGameSetting".
    std::optional<QVariantMap> updateGameSetting(const QVariantMap& userInfo);
    // "CmdUpdateMonitorGameSettingCLI" -> "ResponseUpdateMonitorGameSettingCLI";
    // an empty map for codes other than FreeSync and black stabilizer (the
    // reply then goes out without userInfo).
    std::optional<QVariantMap> updateGameSettingForCommandLine(const QVariantMap& userInfo);
    // The queued part of "CmdApplicationPresetPictureMode": no reply.
    void applyPresetPictureMode(const QVariantMap& userInfo);
    // "IsAutoPivotSupported" -> "autoPivotMonitorResponse".
    std::optional<QVariantMap> autoPivotMode(const QVariantMap& userInfo);
    // "CommandGetScrenSplitModeOfMonitor" -> "SendScreenSplitModeOfMonitor";
    // savedMode is the stored layout of this display, empty when none.
    std::optional<QVariantMap> screenSplitMode(const QVariantMap& userInfo, const QString& savedMode) const;

    // The integer reading of a VCP code: 0..255, or none.
    static std::optional<std::uint8_t> vcpCode(const QVariantMap& userInfo);

private:
    struct Write {
        std::int64_t command = 0;
        std::uint16_t value = kFailedRead;
    };
    Write writeAndReadBack(const QVariantMap& userInfo, WriteCommand command, bool hdrException);
    // The value to write, or none when the write is refused; *current is
    // what the monitor held, read with its maximum.
    static std::optional<std::int64_t> acceptedValue(MonitorControlManager& manager, WriteCommand command,
                                                     std::uint8_t code, const QVariantMap& userInfo,
                                                     std::uint16_t* current = nullptr);
    // Called once the first value asked for a re-read: re-reads at most
    // kMaxReReads times, waiting before each, while again() holds.
    std::uint16_t reReadWhile(MonitorControlManager& manager, std::uint8_t code, std::uint16_t value,
                              const std::function<bool(std::uint16_t)>& again, int waitMs) const;
    std::optional<QVariantMap> updateGameSetting(const QVariantMap& userInfo, WriteCommand command);
    QVariantMap reply(std::int64_t command, std::uint16_t value) const;

    std::uint32_t m_displayId;
    int m_gsyncType;
    ManagerSource m_manager;
};
