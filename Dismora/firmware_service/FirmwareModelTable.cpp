/*
 * Answers a monitor's ID words with its firmware model name from two maps filled once in the
 * constructor, and keeps one process-wide table behind a mutex; instance() hands out a copy, so a
 * later install() never changes a table a caller already holds.
 */
#include "Dismora/firmware_service/FirmwareModelTable.h"

#include <QMutex>
#include <QtGlobal>

#include <optional>

namespace {

QMutex g_mutex;
std::optional<FirmwareModelTable> g_installed;

}  // namespace

FirmwareModelTable::FirmwareModelTable(const dmr::fw::MonitorModelNames& names)
{
    for (const auto& [index, name] : names.byModelIndex)
        m_byModelIndex.insert(index, QString::fromStdString(name));
    for (const auto& [id, name] : names.byExtendedId)
        m_byExtendedId.insert(id, QString::fromStdString(name));
    for (const std::string& name : names.alwaysCompact)
        m_alwaysCompact.append(QString::fromStdString(name));
}

QString FirmwareModelTable::modelName(std::uint16_t monitorId, std::uint16_t extendId) const
{
    if ((monitorId & 0x4000) == 0)
        return QString();
    // For 0x4A10 bit 14 is set and bit 15 clear, so bits 8 to 13 give model index 0x0A.
    if ((monitorId & 0x8000) == 0)
        return m_byModelIndex.value((monitorId >> 8) & 0x3F);
    return m_byExtendedId.value(extendId);
}

void FirmwareModelTable::install(const FirmwareModelTable& table)
{
    QMutexLocker lock(&g_mutex);
    g_installed = table;
}

FirmwareModelTable FirmwareModelTable::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_installed)
        qFatal("the firmware model table was asked for before it was installed");
    return *g_installed;
}
