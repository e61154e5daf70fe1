#include "Dismora/core/AppResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString AppResources::resourceDir()
{
    const QString configured = qEnvironmentVariable("DISMORA_RESOURCE_DIR");
    if (!configured.isEmpty())
        return configured;
    const QString binDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QDir::cleanPath(binDir + QStringLiteral("/../share/Dismora"));
}

QString AppResources::modelTablesFile()
{
    return resourceDir() + QStringLiteral("/ModelTables.json");
}

QString AppResources::lprojDir(const QString& languageCode)
{
    return resourceDir() + QLatin1Char('/') + languageCode + QStringLiteral(".lproj");
}

QString AppResources::applicationVersion()
{
    return QStringLiteral(DMR_PROJECT_VERSION);
}

QString AppResources::desktopFileId()
{
    return QStringLiteral("Dismora");
}
