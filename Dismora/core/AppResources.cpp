/*
 * Locates the data installed with the application and reads it within a size limit. The path
 * helpers build on resourceDir(), which looks the environment up again on each call, so no
 * location is cached. readJsonObject() goes through readFile(), and both fail alike: false is
 * returned, *error holds the path and reason, and *out keeps its old value.
 */
#include "Dismora/core/AppResources.h"

#include "util/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

QString AppResources::resourceDir()
{
    const QString configured = qEnvironmentVariable("DISMORA_RESOURCE_DIR");
    if (!configured.isEmpty())
        return configured;
    // applicationDirPath() needs an application object, so before one exists the folder comes from
    // the /proc/self/exe link. A binary in /opt/x/bin gives /opt/x/share/Dismora.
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

bool AppResources::readFile(const QString& path, QByteArray* out, QString* error)
{
    std::string text;
    std::string reason;
    if (!dmr::readRegularFile(QFile::encodeName(path).toStdString(), kMaxFileBytes, &text, &reason)) {
        *error = path + QStringLiteral(": ") + QString::fromStdString(reason);
        return false;
    }
    *out = QByteArray::fromStdString(text);
    return true;
}

bool AppResources::readJsonObject(const QString& path, QJsonObject* out, QString* error)
{
    QByteArray text;
    if (!readFile(path, &text, error))
        return false;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    // A valid JSON array also ends here, without a parse error, so the parser's reason is appended
    // only when there is one.
    if (!document.isObject()) {
        *error = path + QStringLiteral(": is not a JSON object")
                 + (parse.error != QJsonParseError::NoError ? QStringLiteral(" (") + parse.errorString() + ')'
                                                            : QString());
        return false;
    }
    *out = document.object();
    return true;
}
