#pragma once

#include "platform/windows/WindowServices.h"
#include "platform/workspace/Workspace.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// Opens the applications of the application-position display's regions when
// the main application starts its agent for that purpose, so that the layout
// engine fits each one's window into its region as it appears. An
// application that already shows a window is left as it is: its window is
// laid out as it stands. The list of identifiers arrives by notification,
// which any process of the session may post, so only applications that are
// installed and that the user keeps in the main application's stored
// application-position lists are ever started.
class AppPositionLauncher {
public:
    // appSettingsPath: the main application's settings, which hold the
    // user's lists ("<storage ID>_AppPosAppList").
    AppPositionLauncher(dmr::Workspace& workspace, dmr::WindowServices& windows, QString appSettingsPath);

    // Keeps installed (records {"DisplayName", "BundleIdentifier"}) and, when
    // dmrAppLaunch, starts each listed application that shows no window yet,
    // once, in list order. Answers the identifiers started.
    QStringList LaunchAppPosApplications(const QStringList& positions, const QVariantList& installed,
                                         bool dmrAppLaunch);

    // The display name of the first installed record with that identifier.
    std::optional<QString> isAppInstalled(const QString& bundleIdentifier) const;
    bool isAppInstalledBasedOnBundleIdentifier(const QString& bundleIdentifier) const;

    // Every identifier of every stored application-position list of the user.
    static QSet<QString> userApplicationPositions(const QString& appSettingsPath);

private:
    QSet<QString> runningApplications() const;

    dmr::Workspace& m_workspace;
    dmr::WindowServices& m_windows;
    QString m_appSettingsPath;
    QVariantList m_cObjAppsListPtr;
};
