/*
 * Starts applications by bundle identifier once they pass three filters: no window on show, an
 * installed record, and an entry in the user's stored lists. LaunchAppPosApplications keeps the
 * installed records before it filters, because isAppInstalled searches that member and finds
 * nothing until it has been filled. Which applications run is judged from the window list, not
 * from processes. The settings are read again in each call that gets past the early return, so a
 * changed list counts at the next call.
 */
#include "DMRMultiMonitor/agent/AppPositionLauncher.h"

#include "DMRMultiMonitor/agent/SystemLog.h"
#include "shared/PlistFile.h"

#include <QVariantMap>

namespace {

const QString kListSuffix = QStringLiteral("_AppPosAppList");
const QString kBundleIdentifier = QStringLiteral("BundleIdentifier");

}  // namespace

AppPositionLauncher::AppPositionLauncher(dmr::Workspace& workspace, dmr::WindowServices& windows,
                                         QString appSettingsPath)
    : m_workspace(workspace), m_windows(windows), m_appSettingsPath(std::move(appSettingsPath))
{
}

// Merges the lists of every key with the suffix, whatever stands before it, so an identifier kept
// for one display also passes for another. An entry that is no list, or has fewer than two
// elements, yields an empty identifier and is skipped.
QSet<QString> AppPositionLauncher::userApplicationPositions(const QString& appSettingsPath)
{
    QSet<QString> identifiers;
    const QVariantMap root = PlistFile::rootDictionary(appSettingsPath);
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.key().endsWith(kListSuffix))
            continue;
        // The main application stores each entry as [display name, identifier, picture mode].
        for (const QVariant& entry : it.value().toList()) {
            const QString identifier = entry.toList().value(1).toString();
            if (!identifier.isEmpty())
                identifiers.insert(identifier);
        }
    }
    return identifiers;
}

QSet<QString> AppPositionLauncher::runningApplications() const
{
    QSet<QString> running;
    for (const dmr::WindowInfo& window : m_windows.windows())
        running.insert(QString::fromStdString(window.applicationIdentifier));
    return running;
}

std::optional<QString> AppPositionLauncher::isAppInstalled(const QString& bundleIdentifier) const
{
    for (const QVariant& record : m_cObjAppsListPtr) {
        const QVariantMap app = record.toMap();
        if (app.value(kBundleIdentifier).toString() == bundleIdentifier)
            return app.value(QStringLiteral("DisplayName")).toString();
    }
    return std::nullopt;
}

bool AppPositionLauncher::isAppInstalledBasedOnBundleIdentifier(const QString& bundleIdentifier) const
{
    return isAppInstalled(bundleIdentifier).has_value();
}

QStringList AppPositionLauncher::LaunchAppPosApplications(const QStringList& positions, const QVariantList& installed,
                                                          bool dmrAppLaunch)
{
    QSet<QString> running = runningApplications();
    // Stored ahead of the early return, so that isAppInstalled answers from the new records even
    // when nothing is to be started.
    m_cObjAppsListPtr = installed;
    QStringList launched;
    if (positions.isEmpty() || !dmrAppLaunch)
        return launched;
    const QSet<QString> chosen = userApplicationPositions(m_appSettingsPath);
    for (const QString& identifier : positions) {
        // Started once even when it fills several regions: its windows
        // count as running only once they show.
        if (running.contains(identifier) || !isAppInstalledBasedOnBundleIdentifier(identifier))
            continue;
        if (!chosen.contains(identifier)) {
            SystemLog::write("App Pos %s is not among the user's application positions: not opened",
                             qPrintable(identifier));
            continue;
        }
        // A failed start leaves the running set unchanged, so the same identifier is tried again
        // if it fills a later region.
        if (!m_workspace.launchApplication(identifier.toStdString(), nullptr))
            continue;
        SystemLog::write("DDCCI - App Pos Launched = %s", qPrintable(identifier));
        launched.append(identifier);
        // The fresh set replaces the old one and may lack what was just started, hence the loop
        // that adds those back. With mail, mail, notes as positions, the second mail is skipped
        // although its window is not up yet.
        running = runningApplications();
        for (const QString& done : std::as_const(launched))
            running.insert(done);
    }
    return launched;
}
