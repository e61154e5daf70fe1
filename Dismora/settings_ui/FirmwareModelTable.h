#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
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

    // The table installed at start; until then the shipped file as it reads.
    static const FirmwareModelTable& instance();
    // The first name of the table that is not one of knownModels, if any.
    QString unknownModel(const QSet<QString>& knownModels) const;

    // Reads a model file's text: its three tables present, every key a
    // number the monitor can report (a model index of 0 to 63, an extended
    // ID of 0 to 1023), every value a name. False with the reason otherwise.
    static bool fromJsonText(const QByteArray& text, FirmwareModelTable* out, QString* error);
    // Reads the file the application ships and installs it; false with the
    // file and the reason, nothing installed, when fromJsonText refuses it
    // or it names a model that knownModels lacks.
    static bool installShipped(const QSet<QString>& knownModels, QString* error);

private:
    QMap<int, QString> m_byModelIndex;
    QMap<int, QString> m_byExtendedId;
    QStringList m_alwaysCompact;
};
