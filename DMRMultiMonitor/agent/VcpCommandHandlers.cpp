#include "DMRMultiMonitor/agent/VcpCommandHandlers.h"

#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/MonitorIdFilter.h"
#include "util/Clock.h"

namespace {

constexpr std::uint8_t kBrightness = 0x10;
constexpr std::uint8_t kContrast = 0x12;
constexpr std::uint8_t kFreeSync = 0xF8;
constexpr std::uint8_t kBlackStabilizer = 0xF9;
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

std::optional<std::uint8_t> VcpCommandHandlers::vcpCode(const QVariantMap& userInfo)
{
    const std::int64_t code = MonitorIdFilter::integerValue(userInfo.value(kCommand));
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

VcpCommandHandlers::Write VcpCommandHandlers::writeAndReadBack(const QVariantMap& userInfo, bool hdrException)
{
    Write write;
    write.command = MonitorIdFilter::integerValue(userInfo.value(kCommand));
    const std::optional<std::uint8_t> code = vcpCode(userInfo);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    if (!manager || !code)
        return write;
    const bool skipWrite = hdrException && m_gsyncType == 2 && manager->getHDRstatus() == kHdrActive;
    if (!skipWrite)
        manager->setMonitorProperty(*code, MonitorIdFilter::integerValue(userInfo.value(kValue)));
    write.value = manager->getMonitorOpCodeValue(*code);
    return write;
}

std::optional<QVariantMap> VcpCommandHandlers::updateMonitorControl(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    Write write = writeAndReadBack(userInfo, true);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    if (manager && write.command == kBrightness && write.value >= 451)
        write.value = reReadWhile(*manager, kBrightness, write.value, [](std::uint16_t v) { return v >= 501; },
                                  kReReadWaitMs);
    else if (manager && write.command == kContrast && write.value >= 101)
        write.value = reReadWhile(*manager, kContrast, write.value, [](std::uint16_t v) { return v >= 101; },
                                  kReReadWaitMs);
    return reply(write.command, write.value);
}

std::optional<QVariantMap> VcpCommandHandlers::getOpcodeValue(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    const std::int64_t command = MonitorIdFilter::integerValue(userInfo.value(kCommand));
    const std::optional<std::uint8_t> code = vcpCode(userInfo);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    return reply(command, manager && code ? manager->getMonitorOpCodeValue(*code) : kFailedRead);
}

std::optional<QVariantMap> VcpCommandHandlers::updateGameSetting(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::intOrAll(userInfo, m_displayId))
        return std::nullopt;
    Write write = writeAndReadBack(userInfo, false);
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    if (manager && write.command == kFreeSync && write.value == kFailedRead)
        write.value = reReadWhile(*manager, kFreeSync, write.value, [](std::uint16_t v) { return v == kFailedRead; },
                                  kFreeSyncReReadWaitMs);
    else if (manager && write.command == kBlackStabilizer && write.value >= 101)
        write.value = reReadWhile(*manager, kBlackStabilizer, write.value,
                                  [](std::uint16_t v) { return v >= 101; }, kReReadWaitMs);
    return reply(write.command, write.value);
}

std::optional<QVariantMap> VcpCommandHandlers::updateGameSettingForCommandLine(const QVariantMap& userInfo)
{
    const std::optional<QVariantMap> game = updateGameSetting(userInfo);
    if (!game)
        return std::nullopt;
    const std::int64_t command = game->value(kCommand).toLongLong();
    if (command != kFreeSync && command != kBlackStabilizer)
        return QVariantMap();
    return QVariantMap{
        {kMonitorId, static_cast<int>(m_displayId)},
        {kCommand, static_cast<int>(command)},
        {command == kFreeSync ? QStringLiteral("currentFreeSync") : QStringLiteral("currentBlackStabilizer"),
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
    const std::int64_t value = MonitorIdFilter::integerValue(userInfo.value(kValue));
    if (value != manager->getCurrentPictureMode())
        manager->setMonitorProperty(*code, value);
}

std::optional<QVariantMap> VcpCommandHandlers::autoPivotMode(const QVariantMap& userInfo)
{
    if (!MonitorIdFilter::int32(userInfo, m_displayId))
        return std::nullopt;
    const std::shared_ptr<MonitorControlManager> manager = m_manager();
    std::uint16_t word = 0;
    std::uint16_t status = kFailedRead;
    if (manager) {
        word = manager->getIsAutoPivotMonitor();
        dmr::clock().sleepMs(kPivotFirstWaitMs);
        for (int read = 0; read < kMaxPivotReads; ++read) {
            status = manager->getAutoPivotMonitorStatus();
            if (status != kFailedRead)
                break;
            dmr::clock().sleepMs(kPivotRetryWaitMs);
        }
    }
    return QVariantMap{
        {kMonitorId, static_cast<int>(static_cast<std::int32_t>(MonitorIdFilter::integerValue(userInfo.value(kMonitorId))))},
        {QStringLiteral("autoPivotMonitorStatus"), static_cast<int>(status)},
        {QStringLiteral("isAutoPivotMonitor"), static_cast<int>(word)}};
}

std::optional<QVariantMap> VcpCommandHandlers::screenSplitMode(const QVariantMap& userInfo,
                                                               const QString& savedMode) const
{
    if (!MonitorIdFilter::text(userInfo, m_displayId))
        return std::nullopt;
    return QVariantMap{{kMonitorId, userInfo.value(kMonitorId)}, {kValue, savedMode}};
}
