/*
 * Answers monitor commands that arrive as key-value maps. Each handler first checks that the map
 * addresses its display, then fetches the manager, which may be null, and builds a reply map where
 * the command has one. The setting commands share one path: check the code and value, write, read
 * the code back, and for some codes read again while the result looks implausible. The reply
 * therefore reports what the monitor returned, not what was requested.
 */
#include "DMRMultiMonitor/agent/VcpCommandHandlers.h"

#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/MonitorIdFilter.h"
#include "DMRMultiMonitor/agent/SystemLog.h"
#include "DMRMultiMonitor/agent/VcpCode.h"
#include "util/Clock.h"

namespace {

constexpr std::uint16_t kHdrActive = 2;

const QString kMonitorId = QStringLiteral("MonitorID");
const QString kCommand = QStringLiteral("Command");
const QString kValue = QStringLiteral("Value");

}  // namespace

VcpCommandHandlers::VcpCommandHandlers(std::uint32_t displayId, int gsyncType, ManagerSource manager)
    : m_displayId(displayId)
    , m_gsyncType(gsyncType)
    , m_manager(std::move(manager))
{
}

// Decides by command as well as code: response time passes for Control and GameSetting but not for
// GameSettingForCommandLine, while FreeSync passes for both game commands but not for Control.
bool VcpCommandHandlers::mayWrite(WriteCommand command, std::uint8_t code)
{
    switch (command) {
    case WriteCommand::Control:
        // The picture page and the command line; the firmware engine's
        // update mode of the monitor's USB scaler.
        return code == VCP_CODE::kBrightness || code == VCP_CODE::kContrast || code == VCP_CODE::kSharpness
               || code == VCP_CODE::kPictureMode || code == VCP_CODE::kResponseTime || code == VCP_CODE::kMotionBlur
               || code == VCP_CODE::kUsbUpdateMode;
    case WriteCommand::GameSetting:
        return code == VCP_CODE::kResponseTime || code == VCP_CODE::kFreeSync || code == VCP_CODE::kBlackStabilizer
               || code == VCP_CODE::kMotionBlur;
    case WriteCommand::GameSettingForCommandLine:
        return code == VCP_CODE::kFreeSync || code == VCP_CODE::kBlackStabilizer
               || code == VCP_CODE::kGsyncBlackStabilizer;
    case WriteCommand::PresetPictureMode:
        return code == VCP_CODE::kPictureMode;
    }
    // Reached only when command holds a value outside the enumerators; such a command writes
    // nothing.
    return false;
}

std::optional<std::int64_t> VcpCommandHandlers::acceptedValue(MonitorControlManager& manager, WriteCommand command,
                                                              std::uint8_t code, const QVariantMap& userInfo,
                                                              std::uint16_t* current)
{
    // The caller got code through integerValue; here decimalValue must give the same number. An
    // absent result compares unequal and is refused too.
    if (MonitorIdFilter::decimalValue(userInfo.value(kCommand)) != std::int64_t(code) || !mayWrite(command, code)) {
        SystemLog::write("VCP 0x%02X: this command does not write it; nothing written", code);
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = MonitorIdFilter::decimalValue(userInfo.value(kValue));
    if (!value) {
        SystemLog::write("VCP 0x%02X: the value is not a decimal integer; nothing written", code);
        return std::nullopt;
    }
    // The monitor is asked only after the checks that need no access to it have passed.
    std::uint16_t now = 0;
    std::uint16_t maximum = 0;
    if (manager.getMonitorProperty(code, now, maximum) != 0) {
        SystemLog::write("VCP 0x%02X: the monitor reports no maximum; nothing written", code);
        return std::nullopt;
    }
    // The maximum itself is allowed: with a maximum of 100, 100 is written and 101 is refused.
    if (*value < 0 || *value > maximum) {
        SystemLog::write("VCP 0x%02X: value %lld is outside 0..%u; nothing written", code,
                         static_cast<long long>(*value), static_cast<unsigned>(maximum));
        return std::nullopt;
    }
    // Filled in only for an accepted value, so a caller must check the result before relying on
    // it.
    if (current)
        *current = now;
    return value;
}

std::optional<std::uint8_t> VcpCommandHandlers::vcpCode(const QVariantMap& userInfo)
{
    const std::int64_t code = MonitorIdFilter::integerValue(userInfo.value(kCommand));
    // The range is tested before narrowing; otherwise 272 would wrap to 16 and address brightness.
    if (code < 0 || code > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(code);
}

QVariantMap VcpCommandHandlers::reply(std::int64_t command, std::uint16_t value) const
{
    return QVariantMap{{kMonitorId, static_cast<int>(m_displayId)},
                       {kCommand, static_cast<int>(command)},
                       {kValue, static_cast<int>(value)}};
}

// The incoming value is replaced by the first re-read. The last value read is returned even if
// again() still holds for it, so callers can still get an implausible or failed reading after the
// third try.
std::uint16_t VcpCommandHandlers::reReadWhile(MonitorControlManager& manager, std::uint8_t code, std::uint16_t value,
                                              const std::function<bool(std::uint16_t)>& again, int waitMs) const
{
    for (int reRead = 0; reRead < kMaxReReads; ++reRead) {
        dmr::clock().sleepMs(waitMs);
        value = manager.getMonitorOpCodeValue(code);
        if (!again(value))
            break;
    }
    return value;
}

VcpCommandHandlers::Write VcpCommandHandlers::writeAndReadBack(const QVariantMap& userInfo, WriteCommand command,
                                                               bool hdrException)
{
    Write write;
    // Recorded before the early return, so the reply names the requested command even when there
    // is no manager or the code is out of range; the value then stays kFailedRead.
    write.command = MonitorIdFilter::integerValue(userInfo.value(kCommand));
    const std::optional<std::uint8_t> code = vcpCode(userInfo);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    if (!manager || !code)
        return write;
    // With hdrException set, G-Sync type 2 and active HDR turn the command into a plain read. The
    // HDR status is queried only when the first two conditions hold.
    const bool skipWrite = hdrException && m_gsyncType == 2 && manager->getHDRstatus() == kHdrActive;
    if (!skipWrite) {
        if (const std::optional<std::int64_t> value = acceptedValue(*manager, command, *code, userInfo))
            manager->setMonitorProperty(*code, *value);
    }
    // Runs after a write, a refused write and a skipped write alike.
    write.value = manager->getMonitorOpCodeValue(*code);
    return write;
}

std::optional<QVariantMap> VcpCommandHandlers::updateMonitorControl(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    // Only this command passes true for the HDR exception; the game settings are written whatever
    // the HDR status.
    Write write = writeAndReadBack(userInfo, WriteCommand::Control, true);
    // The source is asked again here and may give null, so the result is checked before
    // re-reading.
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    // The threshold to start is lower than the one to continue: 470 causes one re-read, and a
    // second 470 is accepted because it is below 501. A failed read, 65535, meets both and can use
    // up the three tries.
    if (manager && write.command == VCP_CODE::kBrightness && write.value >= 451)
        write.value = reReadWhile(*manager, VCP_CODE::kBrightness, write.value,
                                  [](std::uint16_t v) { return v >= 501; }, kReReadWaitMs);
    else if (manager && write.command == VCP_CODE::kContrast && write.value >= 101)
        write.value = reReadWhile(*manager, VCP_CODE::kContrast, write.value, [](std::uint16_t v) { return v >= 101; },
                                  kReReadWaitMs);
    return reply(write.command, write.value);
}

std::optional<QVariantMap> VcpCommandHandlers::getOpcodeValue(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    // Kept apart from the byte-sized code so the reply repeats the number asked for: command 300
    // has no valid code and is answered with 300 and 65535.
    const std::int64_t command = MonitorIdFilter::integerValue(userInfo.value(kCommand));
    const std::optional<std::uint8_t> code = vcpCode(userInfo);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    return reply(command, manager && code ? manager->getMonitorOpCodeValue(*code) : kFailedRead);
}

std::optional<QVariantMap> VcpCommandHandlers::updateGameSetting(const QVariantMap& userInfo)
{
    return updateGameSetting(userInfo, WriteCommand::GameSetting);
}

std::optional<QVariantMap> VcpCommandHandlers::updateGameSetting(const QVariantMap& userInfo, WriteCommand command)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    Write write = writeAndReadBack(userInfo, command, false);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    // FreeSync is read again only after a failed read, with the longer wait: three failing tries
    // add 3 seconds. Black stabilizer retries on values from 101 up, which include 65535, and
    // waits at most 300 ms.
    if (manager && write.command == VCP_CODE::kFreeSync && write.value == kFailedRead)
        write.value = reReadWhile(*manager, VCP_CODE::kFreeSync, write.value,
                                  [](std::uint16_t v) { return v == kFailedRead; }, kFreeSyncReReadWaitMs);
    else if (manager && write.command == VCP_CODE::kBlackStabilizer && write.value >= 101)
        write.value = reReadWhile(*manager, VCP_CODE::kBlackStabilizer, write.value,
                                  [](std::uint16_t v) { return v >= 101; }, kReReadWaitMs);
    return reply(write.command, write.value);
}

std::optional<QVariantMap> VcpCommandHandlers::updateGameSettingForCommandLine(const QVariantMap& userInfo)
{
    // Does the write and any re-reads through the shared path, then reshapes its reply; no result
    // means the command addressed another display.
    const std::optional<QVariantMap> game = updateGameSetting(userInfo, WriteCommand::GameSettingForCommandLine);
    if (!game)
        return std::nullopt;
    const std::int64_t command = game->value(kCommand).toLongLong();
    // The G-Sync black stabilizer code may be written by this command but ends here, with an empty
    // map instead of a value.
    if (command != VCP_CODE::kFreeSync && command != VCP_CODE::kBlackStabilizer)
        return QVariantMap();
    return QVariantMap{
        {kMonitorId, static_cast<int>(m_displayId)},
        {kCommand, static_cast<int>(command)},
        {command == VCP_CODE::kFreeSync ? QStringLiteral("currentFreeSync") : QStringLiteral("currentBlackStabilizer"),
         game->value(kValue)}};
}

void VcpCommandHandlers::applyPresetPictureMode(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::present(userInfo, m_displayId))
        return;
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    const std::optional<std::uint8_t> code = vcpCode(userInfo);
    if (!manager || !code)
        return;
    // The one read gives the mode set now and the monitor's maximum.
    std::uint16_t current = 0;
    const std::optional<std::int64_t> value =
        acceptedValue(*manager, WriteCommand::PresetPictureMode, *code, userInfo, &current);
    // A mode that is already set is not written again. The test on value comes first because
    // current is meaningful only for an accepted value.
    if (value && *value != current)
        manager->setMonitorProperty(*code, *value);
}

std::optional<QVariantMap> VcpCommandHandlers::autoPivotMode(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::int32(userInfo, m_displayId))
        return std::nullopt;
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    std::uint16_t word = 0;
    // Without a manager the reply carries this failed status and a word of 0, and no time is spent
    // waiting.
    std::uint16_t status = kFailedRead;
    if (manager) {
        word = manager->getIsAutoPivotMonitor();
        dmr::clock().sleepMs(kPivotFirstWaitMs);
        // Stops at the first successful status. Five failures cost 100 ms up front plus five waits
        // of 200 ms, 1100 ms in all, since the wait also follows the last try.
        for (int read = 0; read < kMaxPivotReads; ++read) {
            status = manager->getAutoPivotMonitorStatus();
            if (status != kFailedRead)
                break;
            dmr::clock().sleepMs(kPivotRetryWaitMs);
        }
    }
    // The reply repeats the id from the request, narrowed to 32 bits, where reply() would give
    // m_displayId.
    const auto requested = static_cast<std::int32_t>(MonitorIdFilter::integerValue(userInfo.value(kMonitorId)));
    return QVariantMap{
        {kMonitorId, static_cast<int>(requested)},
        {QStringLiteral("autoPivotMonitorStatus"), static_cast<int>(status)},
        {QStringLiteral("isAutoPivotMonitor"), static_cast<int>(word)}};
}

std::optional<QVariantMap> VcpCommandHandlers::screenSplitMode(const QVariantMap& userInfo,
                                                               const QString& savedMode) const
{
    if (!MonitorIdFilter::text(userInfo, m_displayId))
        return std::nullopt;
    // Needs no manager: the mode comes from the caller, and the id goes back in the form in which
    // it arrived.
    return QVariantMap{{kMonitorId, userInfo.value(kMonitorId)}, {kValue, savedMode}};
}
