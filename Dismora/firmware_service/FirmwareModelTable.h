// The firmware model name of a monitor, from its monitor ID word and extended
// ID: the table of FirmwareModels.json as FirmwareModelData read it, which the
// settings pages ask when a monitor appears.
#pragma once

#include "Dismora/firmware/FirmwareModelData.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

class FirmwareModelTable {
public:
    FirmwareModelTable() = default;
    explicit FirmwareModelTable(const dmr::fw::MonitorModelNames& names);

    // Empty when the monitor has no firmware update: bit 14 of the word clear,
    // or no entry for its model index (bit 15 clear) or extended ID (bit 15 set).
    QString modelName(std::uint16_t monitorId, std::uint16_t extendId) const;
    // The model whose picture page always shows the compact firmware layout.
    bool isAlwaysCompact(const QString& model) const { return m_alwaysCompact.contains(model); }

    // The table last installed: the application installs the shipped one at
    // start (FirmwareServiceTables::installShipped) and does not run without
    // it. Asking before any install is a fault of the program, which ends it
    // with a message rather than name no monitor's model.
    static FirmwareModelTable instance();
    static void install(const FirmwareModelTable& table);

private:
    QMap<int, QString> m_byModelIndex;
    QMap<int, QString> m_byExtendedId;
    QStringList m_alwaysCompact;
};
