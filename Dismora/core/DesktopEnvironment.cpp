/*
 * Answers two yes-or-no questions about the desktop, each with one branch for the simulated
 * backend and one for the real system. The simulated branch opens a connection to the world for
 * each call and answers no when the connection or the query fails. The real branch reads the
 * session type from the environment or searches the application folders, and nothing is cached
 * between calls.
 */
#include "Dismora/core/DesktopEnvironment.h"

#include "platform/core/Backend.h"
#include "platform/core/Paths.h"
#include "sim/WorldAccess.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// The first line starting with "Name=" decides; translated keys such as "Name[de]=" do not match
// that prefix. An unreadable file or one without a name counts as no match.
bool desktopEntryNames(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QStringLiteral("Name=")))
            return line.mid(5).compare(name, Qt::CaseInsensitive) == 0;
    }
    return false;
}

}  // namespace

bool DesktopEnvironment::accessibilityTrusted()
{
    if (dmr::Backend::isSim()) {
        std::string error;
        auto world = dmrsim::WorldAccess::connect(&error);
        bool trusted = false;
        return world && world->accessibilityTrusted(&trusted) == dmrsim::kOk && trusted;
    }
    // On a Wayland session other applications' windows cannot be moved.
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) != 0;
}

bool DesktopEnvironment::isApplicationInstalled(const QString& name)
{
    if (dmr::Backend::isSim()) {
        std::string error;
        auto world = dmrsim::WorldAccess::connect(&error);
        nlohmann::json apps;
        if (!world || world->section("applications", &apps) != dmrsim::kOk || !apps.is_array())
            return false;
        for (const auto& app : apps) {
            std::string appName;
            if (app.is_string())
                appName = app.get<std::string>();
            else if (app.is_object() && app.contains("name") && app["name"].is_string())
                appName = app["name"].get<std::string>();
            // An entry of another shape leaves appName empty and so cannot match a non-empty name.
            if (QString::fromStdString(appName).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    for (const std::string& dir : dmr::Paths::applicationsDirs()) {
        const QDir folder(QString::fromStdString(dir));
        // The lowercase file name is tried first, which spares opening each entry in the folder.
        if (folder.exists(name.toLower() + QStringLiteral(".desktop")))
            return true;
        for (const QString& entry : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            if (desktopEntryNames(folder.filePath(entry), name))
                return true;
        }
    }
    return false;
}
