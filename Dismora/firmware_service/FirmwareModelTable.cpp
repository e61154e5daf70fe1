#include "Dismora/firmware_service/FirmwareModelTable.h"

#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include <QLoggingCategory>
#include <QMutex>

#include <optional>

Q_LOGGING_CATEGORY(lcFirmwareModels, "dismora.firmwaremodels")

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
    if ((monitorId & 0x8000) == 0)
        return m_byModelIndex.value((monitorId >> 8) & 0x3F);
    return m_byExtendedId.value(extendId);
}

void FirmwareModelTable::install(const FirmwareModelTable& table)
{
    QMutexLocker lock(&g_mutex);
    g_installed = table;
}

const FirmwareModelTable& FirmwareModelTable::instance()
{
    // main() installs the table before any window or thread exists, and does
    // not start on files this would fail to read.
    static const FirmwareModelTable table = [] {
        {
            QMutexLocker lock(&g_mutex);
            if (g_installed)
                return *g_installed;
        }
        dmr::fw::FirmwareModelData data;
        QString error;
        if (!FirmwareServiceTables::readShipped(&data, &error))
            qCWarning(lcFirmwareModels, "firmware model table unavailable: %s", qPrintable(error));
        return FirmwareModelTable(data.monitors);
    }();
    return table;
}
