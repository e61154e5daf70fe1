#include "Dismora/ipc/IPCServerManager.h"

#include "platform/core/Paths.h"
#include "shared/PlistFile.h"

#include <QFile>
#include <cstdio>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIpcManager, "dismora.ipc")

IPCServerManager& IPCServerManager::sharedManager()
{
    static IPCServerManager manager;
    return manager;
}

QString IPCServerManager::reInitTrackerFile()
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_ReInit_Tracker_CLI.plist");
}

QString IPCServerManager::clientCountTrackerFile()
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_Client_Count_Tracker_CLI.plist");
}

QString IPCServerManager::launchTrackerFile()
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_Launch_Tracker_CLI.plist");
}

void IPCServerManager::writeTracker(const QString& path, const QVariantMap& entries)
{
    // A tracker holds its entries and nothing else, and a reader never finds
    // it missing or half-written: it is built beside and renamed over.
    dmr::Paths::ensureParentDir(path.toStdString());
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!PlistFile::createFileAtPath(fresh, it.value(), it.key())) {
            qCWarning(lcIpcManager) << "tracker not written:" << path;
            QFile::remove(fresh);
            return;
        }
    }
    if (std::rename(fresh.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0)
        qCWarning(lcIpcManager) << "tracker not replaced:" << path;
}

void IPCServerManager::writeAppReInitStateToCLI(bool reinitialising)
{
    writeTracker(reInitTrackerFile(), {{QStringLiteral("MESSAGE_APP_INITIALIZING"), reinitialising}});
}

void IPCServerManager::writeClientsCountToCLI(int count)
{
    writeTracker(clientCountTrackerFile(), {{QStringLiteral("JSON_KEY_MESSAGE_TOTAL_CLIENT_COUNT"), count}});
}

void IPCServerManager::writeLaunchWithPopupMessageToCLI()
{
    writeTracker(launchTrackerFile(), {{QStringLiteral("STATUS"), QStringLiteral("PASS")},
                                       {QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_LAUNCHED_WITH_POPUP")}});
}

void IPCServerManager::writeLaunchWithoutPopupMessageToCLI()
{
    writeTracker(launchTrackerFile(), {{QStringLiteral("STATUS"), QStringLiteral("PASS")},
                                       {QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_LAUNCHED_WITHOUT_POPUP")}});
}
