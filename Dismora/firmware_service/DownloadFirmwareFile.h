// The firmware service's process-wide object: the availability check of the
// connected monitor against the update server, the package download, and the
// reads that need the monitor's USB link (the link count, and the legacy
// models' versions over their USB hub). Every operation blocks its thread
// for network or bus traffic and so runs off the interface thread; the
// check's results stay readable until the next check starts.
#pragma once

#include "Dismora/firmware/FirmwareVersionQueries.h"
#include "Dismora/firmware_service/FWNoticeXMLParser.h"
#include "Dismora/firmware_service/FirmwareVersionRules.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dmr {
class UsbHost;
}

class DownloadFirmwareFile {
public:
    enum CheckResult {
        kServerFailure = 0,
        kNewerAvailable = 1,
        kModelUnknown = 2,
        kNoMonitor = 4,
        kLatestInstalled = 5,
        kSeveralMonitors = 6,
    };

    enum class DownloadOutcome {
        Downloaded,       // written, unpacked and announced
        LatestInstalled,  // the check found nothing newer
        NetworkFailure,   // the check or the package could not be fetched
        NotPossible,      // no monitor, several, or an unknown model
        WriteFailed,
        UnpackFailed,
    };

    // What the service needs of the application; tests put their own in place.
    struct MonitorFacts {
        QString model;                            // the firmware model name
        QList<QPair<QString, QString>> monitors;  // (model name, serial number) per listed monitor
    };
    struct Environment {
        std::function<MonitorFacts()> monitors;
        std::function<dmr::fw::FirmwareVersionDictionary(const QString& reading, const QString& model)> readVersions;
        std::function<std::shared_ptr<dmr::UsbHost>()> usbHost;
    };

    static DownloadFirmwareFile& sharedManager();
    void setEnvironment(Environment environment);

    // The availability check. It clears old packages from the download
    // folder, so it is not made while an update holds the folder: that
    // answers kServerFailure.
    int checkForFirmwareFileOnServer();
    // Downloads the package of the last newer-firmware check; progress gets
    // percentages, only while the server announced a non-zero length.
    // settleBeforeUnpacking: a model that receives its package on the monitor's
    // USB drive rests half a second between writing the package and unpacking it.
    DownloadOutcome downloadFirmwareZipFile(const std::function<void(int percent)>& progress = {},
                                            bool settleBeforeUnpacking = false);

    // The download folder belongs to one firmware flow at a time: checks
    // (side by side), or one update that unpacks a package there and
    // flashes from it. False when the folder is not free for an update.
    bool claimFolderForUpdate();
    void releaseFolderFromUpdate();
    bool isFolderFreeForUpdate() const;

    QString fetchDownloadedFWPath() const;
    QString packageName() const;
    CurrentVersions currentVersions() const;
    ServerVersions serverVersions() const;
    bool readIsParserError() const;
    QVariantMap readCurrentLanguageNoticeData() const;
    QVariantMap readAllLanguageNoticeData() const;
    void updateIsOnlineFWUpdate(bool online);
    bool readIsDownloadedFWUpdate() const;

    long get27SerialNumberFromNotationWithString(const QString& notation) const;
    QString checkPDupdateModel(const QString& model, const QString& link, const QString& pdVersion);

    // USB link count: 0 none, 1 the one monitor every firmware action needs,
    // 2 or more several.
    int isUSBCableConnctedWithMonitor();
    // The legacy models' hub and scaler, read over the USB hub. A reply that
    // is not a valid DDC/CI answer reads as unknown ("" or 0), never as a
    // version.
    QString getHubVersion();
    QString getScalarVersion();
    QString getDisplayIdFromUSBC();
    std::uint16_t getAvailableISPArea();

    // The value of an 11-byte Get VCP Feature reply of code vcp read through
    // the hub, or nothing when the reply is not one.
    static std::optional<std::uint16_t> parseHubReply(const std::uint8_t* reply, std::uint8_t vcp);

    // The folder URL of a model's server folder, with a trailing "/".
    static QString folderUrl(const QString& folder);

private:
    DownloadFirmwareFile();
    MonitorFacts facts() const;
    std::optional<std::uint16_t> hubRead(std::uint8_t vcp);
    void storeVersions(const QString& reading, const QString& model);
    std::optional<QByteArray> fetchText(const QString& url, QString* error);
    // The check itself, for a flow that holds the folder or a check's claim.
    int runCheck();

    mutable QMutex m_mutex;
    Environment m_env;
    QString m_strDownloadPath;
    QString m_packageName;
    QString m_ptrMonitorNameString;
    QString m_packageFolderUrl;
    CurrentVersions m_current;
    ServerVersions m_server;
    std::shared_ptr<FWNoticeXMLParser> m_objFWNoticeXMLParser;
    bool mIsOnlineFWUpdate = false;
    int m_folderChecks = 0;
    bool m_folderUpdate = false;
};
