/*
 * Finds the update server by trying three sources in turn, and builds a package password from the
 * model name and a stored tail, the installed service tables deciding which tail and spelling
 * apply.
 */
#include "Dismora/firmware_service/FirmwareServiceSettings.h"

#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"

namespace FirmwareServiceSettings {
namespace {

QString setting(const char* key)
{
    return PlistFile::valueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()), QString::fromLatin1(key),
                                  QMetaType::QString)
        .toString();
}

}  // namespace

QUrl updateServer()
{
    QString url = setting("FirmwareUpdateServer");
    if (url.isEmpty())
        url = qEnvironmentVariable("DISMORA_UPDATE_SERVER");
    if (url.isEmpty())
        url = QStringLiteral("https://update.dismora.example");
    // A loop, since the setting may end in several slashes; all of them go.
    while (url.endsWith(u'/'))
        url.chop(1);
    return QUrl(url);
}

QString packagePassword(const QString& model)
{
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    if (model.isEmpty() || !tables.row(model))
        return QString();
    if (tables.shortKeyModels.contains(model)) {
        const QString tail = setting("FirmwarePackageLegacyKeyTail");
        return tail.isEmpty() ? QString() : model + tail;
    }
    const QString tail = setting("FirmwarePackageKeyTail");
    if (tail.isEmpty())
        return QString();
    // With tail "T", model "AB-12" gives "AB-12!T", or "AB_12!T" when listed in
    // underscoreKeyModels; a short-key model has already returned "AB-12T" above.
    QString key = model;
    if (tables.underscoreKeyModels.contains(model))
        key.replace(u'-', u'_');
    return key + u'!' + tail;
}

}  // namespace FirmwareServiceSettings
