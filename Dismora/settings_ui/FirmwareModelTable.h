#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// The firmware model name of a monitor, from its monitor ID word and extended
// ID, read from FirmwareModels.json.
class FirmwareModelTable {
public:
    // Empty when the monitor has no firmware update: bit 14 of the word clear,
    // or no entry for its model index (bit 15 clear) or extended ID (bit 15 set).
    QString modelName(std::uint16_t monitorId, std::uint16_t extendId) const;
    // The model whose picture page always shows the compact firmware layout.
    bool isAlwaysCompact(const QString& model) const { return m_alwaysCompact.contains(model); }

    static const FirmwareModelTable& instance();
    static FirmwareModelTable fromJsonText(const QByteArray& text);

private:
    QMap<int, QString> m_byModelIndex;
    QMap<int, QString> m_byExtendedId;
    QStringList m_alwaysCompact;
};
