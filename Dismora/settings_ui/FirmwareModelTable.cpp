#include "Dismora/settings_ui/FirmwareModelTable.h"

#include "Dismora/core/AppResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFirmwareModels, "dismora.firmwaremodels")

QString FirmwareModelTable::modelName(std::uint16_t monitorId, std::uint16_t extendId) const
{
    if ((monitorId & 0x4000) == 0)
        return QString();
    if ((monitorId & 0x8000) == 0)
        return m_byModelIndex.value((monitorId >> 8) & 0x3F);
    return m_byExtendedId.value(extendId);
}

FirmwareModelTable FirmwareModelTable::fromJsonText(const QByteArray& text)
{
    FirmwareModelTable table;
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    auto fill = [](const QJsonObject& section, QMap<int, QString>& into) {
        for (auto it = section.begin(); it != section.end(); ++it) {
            bool ok = false;
            const int key = it.key().toInt(&ok);
            if (ok && it.value().isString())
                into.insert(key, it.value().toString());
        }
    };
    fill(root.value(QStringLiteral("byModelIndex")).toObject(), table.m_byModelIndex);
    fill(root.value(QStringLiteral("byExtendedId")).toObject(), table.m_byExtendedId);
    for (const QJsonValue& name : root.value(QStringLiteral("alwaysCompact")).toArray()) {
        if (name.isString())
            table.m_alwaysCompact.append(name.toString());
    }
    return table;
}

const FirmwareModelTable& FirmwareModelTable::instance()
{
    static const FirmwareModelTable table = [] {
        QFile file(AppResources::resourceDir() + QStringLiteral("/FirmwareModels.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcFirmwareModels) << "firmware model table unavailable:" << file.fileName();
            return FirmwareModelTable();
        }
        return fromJsonText(file.readAll());
    }();
    return table;
}
