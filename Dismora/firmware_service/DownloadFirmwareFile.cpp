/*
 * Finds out whether the update server has newer firmware for the one attached monitor, downloads
 * and unpacks the package, and reads versions through the monitor's USB hub. A check goes from
 * monitor facts to table row, installed versions and server package name, and stores the results
 * under m_mutex for the getters and for the download, which starts by running the check again.
 * Replaceable environment functions are copied under m_mutex and called outside it, while the hub
 * mutex is held for a whole hub exchange. Updates and counted checks keep each other out of the
 * download folder.
 */
#include "Dismora/firmware_service/DownloadFirmwareFile.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware/FWUpdate.h"
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/FirmwarePackage.h"
#include "Dismora/firmware_service/FirmwareServiceSettings.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"
#include "Hubwire/Hubwire.h"
#include "platform/core/Paths.h"
#include "platform/usb/UsbHost.h"
#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>

Q_LOGGING_CATEGORY(lcDownload, "dismora.fwdownload")

namespace {

const char* const kServerRoot = "/ZadudoviRovoviz/dismora/fw/";
constexpr std::uint8_t kVcpScalerVersion = 0xC9;
constexpr std::uint8_t kVcpMonitorId = 0xEF;
constexpr std::uint8_t kVcpIspArea = 0xFB;

// Runs work on the application's main thread and waits for it; at once when
// already there or when there is no application.
template <typename F>
void onMainWaiting(F work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call made from the main thread would wait for itself forever. From another
    // thread the call returns only once the main event loop has run the work, so that loop must be
    // running.
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

// Copies the application's monitor data on the main thread. The local result can be captured by
// reference because the caller waits for the work. Without an AppDelegate the facts stay empty,
// which runCheck reports as no monitor.
DownloadFirmwareFile::MonitorFacts appFacts()
{
    DownloadFirmwareFile::MonitorFacts facts;
    onMainWaiting([&facts] {
        AppDelegate* app = AppDelegate::sharedInstance();
        if (!app)
            return;
        facts.model = app->m_strFWMonitorModel;
        for (const auto& r : app->m_cObjMonitorListPtr)
            facts.monitors.append({r->m_cModelName, r->m_cObjSerialNumber});
    });
    return facts;
}

// Hubwire keeps one process-wide bridge object: one hub exchange at a time.
QMutex& hubMutex()
{
    // The mutex is not recursive: getHubVersion and hubRead both take it, so neither may call the
    // other while holding it.
    static QMutex mutex;
    return mutex;
}

// Tells storeVersions which field the pdversion row belongs in: the plain getNXPSlaveVersions
// reading fills tiPd, the other dictionary readings fill realtekPd.
bool readsRealtekPd(const QString& reading)
{
    return reading != QLatin1String("getNXPSlaveVersions");
}

}  // namespace

// Gives each environment function a working default, so the code below can call them without
// testing for an empty one.
DownloadFirmwareFile::DownloadFirmwareFile()
{
    m_env.monitors = appFacts;
    m_env.readVersions = FirmwareVersionText::readVersions;
    m_env.usbHost = [] { return dmr::UsbHost::create(); };
}

DownloadFirmwareFile& DownloadFirmwareFile::sharedManager()
{
    static DownloadFirmwareFile manager;
    return manager;
}

// An empty member leaves the present function in place, so a test can replace just one. It also
// keeps the stored functions callable, since calling an empty std::function throws. A call already
// under way goes on with the copy it took.
void DownloadFirmwareFile::setEnvironment(Environment environment)
{
    QMutexLocker lock(&m_mutex);
    if (environment.monitors)
        m_env.monitors = std::move(environment.monitors);
    if (environment.readVersions)
        m_env.readVersions = std::move(environment.readVersions);
    if (environment.usbHost)
        m_env.usbHost = std::move(environment.usbHost);
}

// The function is copied and the lock dropped before the call. The default one can wait for the
// main thread, and if that thread were itself waiting for m_mutex in a getter, both would hang.
DownloadFirmwareFile::MonitorFacts DownloadFirmwareFile::facts() const
{
    std::function<MonitorFacts()> monitors;
    {
        QMutexLocker lock(&m_mutex);
        monitors = m_env.monitors;
    }
    return monitors();
}

// The folder is percent-encoded as a single path segment, so "A B" becomes "A%20B" and a slash
// inside it becomes %2F. The result ends in a slash, and callers append a file name directly.
QString DownloadFirmwareFile::folderUrl(const QString& folder)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(folder));
    return FirmwareServiceSettings::updateServer().toString() + QLatin1String(kServerRoot) + encoded + u'/';
}

// Writes *error only on failure, so the pointer must be valid. An empty body that arrived without
// error is still a result; runCheck tests for that itself.
std::optional<QByteArray> DownloadFirmwareFile::fetchText(const QString& url, QString* error)
{
    const FirmwareHttp::Result r = FirmwareHttp::get(QUrl(url), FirmwareHttp::kSmallFileTimeoutMs,
                                                     FirmwareHttp::kSmallFileLimit);
    if (!r.ok) {
        *error = r.error;
        return std::nullopt;
    }
    return r.body;
}

// Picks the source by the table's reading name: "legacy" asks the USB hub, "none" leaves all
// versions empty, and other names go to the readVersions function. The slow reading is done
// without the lock, and the finished set then replaces m_current in one step.
void DownloadFirmwareFile::storeVersions(const QString& reading, const QString& model)
{
    CurrentVersions v;
    if (reading == QLatin1String("legacy")) {
        v.scaler = getScalarVersion();
        v.hub = getHubVersion();
    } else if (reading != QLatin1String("none")) {
        std::function<dmr::fw::FirmwareVersionDictionary(const QString&, const QString&)> read;
        {
            QMutexLocker lock(&m_mutex);
            read = m_env.readVersions;
        }
        const dmr::fw::FirmwareVersionDictionary d = read(reading, model);
        v.scaler = FirmwareVersionText::versionOf(d, "scalarversion");
        v.resource = FirmwareVersionText::versionOf(d, "scalarResourceversion");
        (readsRealtekPd(reading) ? v.realtekPd : v.tiPd) = FirmwareVersionText::versionOf(d, "pdversion");
        v.nxp = FirmwareVersionText::versionOf(d, "nxpversion");
        v.led = FirmwareVersionText::versionOf(d, "novatekledversion");
        v.dsc = FirmwareVersionText::versionOf(d, "dscmstarversion");
        v.mic = FirmwareVersionText::versionOf(d, "micmstarversion");
        v.visionBoard = FirmwareVersionText::versionOf(d, "visionboardversion");
        v.usbScaler = FirmwareVersionText::versionOf(d, "usbscalerversion");
    }
    QMutexLocker lock(&m_mutex);
    m_current = v;
}

// Test and claim happen under one lock, so two updates cannot both succeed. It does not wait: it
// returns false while another update or a counted check is active. After true, the caller has to
// call releaseFolderFromUpdate, or later checks and updates stay refused.
bool DownloadFirmwareFile::claimFolderForUpdate()
{
    QMutexLocker lock(&m_mutex);
    if (m_folderUpdate || m_folderChecks > 0)
        return false;
    m_folderUpdate = true;
    return true;
}

void DownloadFirmwareFile::releaseFolderFromUpdate()
{
    QMutexLocker lock(&m_mutex);
    m_folderUpdate = false;
}

// A snapshot that may be outdated as soon as it returns; only claimFolderForUpdate reserves the
// folder.
bool DownloadFirmwareFile::isFolderFreeForUpdate() const
{
    QMutexLocker lock(&m_mutex);
    return !m_folderUpdate && m_folderChecks == 0;
}

// Counts itself in before runCheck and out afterwards. A counter is used instead of a flag because
// checks may overlap, and an update must stay refused until the last one ends. The lock is not
// held across runCheck, which takes it itself.
int DownloadFirmwareFile::checkForFirmwareFileOnServer()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_folderUpdate) {
            qCInfo(lcDownload, "a firmware update holds the download folder; no check now");
            // Returned before runCheck clears anything, so the results of the previous check
            // remain readable.
            return kServerFailure;
        }
        ++m_folderChecks;
    }
    const int result = runCheck();
    QMutexLocker lock(&m_mutex);
    --m_folderChecks;
    return result;
}

// Clears the stored results, then stores server versions, package name and path only after the
// last step that can fail. After a failed check those stay empty, though the current versions and
// the notice may already be filled.
int DownloadFirmwareFile::runCheck()
{
    {
        // Nothing of an earlier check may answer for this one.
        QMutexLocker lock(&m_mutex);
        m_current = CurrentVersions();
        m_server = ServerVersions();
        m_packageName.clear();
        m_strDownloadPath.clear();
        m_packageFolderUrl.clear();
        m_objFWNoticeXMLParser.reset();
    }
    const MonitorFacts f = facts();
    if (f.monitors.size() != 1) {
        qCInfo(lcDownload, f.monitors.isEmpty() ? "checkForFirmwareFileOnServer:- Monitor Count is zero."
                                                : "checkForFirmwareFileOnServer:- Monitor Count is larger than 1.");
        return f.monitors.isEmpty() ? kNoMonitor : kSeveralMonitors;
    }
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    const FirmwareModelRow* row = tables.row(f.model);
    if (!row) {
        qCInfo(lcDownload, "ERROR:- Unable to get Monitor ID value for Monitor.");
        return kModelUnknown;
    }
    // Has to come before the PD folder choice below, which compares the realtekPd version stored
    // here.
    storeVersions(row->reading, f.model);

    QString folder = folderUrl(row->folder);
    const bool pdFix = std::any_of(tables.pdFix.begin(), tables.pdFix.end(),
                                   [&f](const PdFixEntry& e) { return e.model == f.model; });
    // Models in the pdFix table take their folder from checkPDupdateModel instead of the row,
    // because it can depend on PD version and serial number.
    if (pdFix)
        folder = checkPDupdateModel(f.model, QStringLiteral("download"), currentVersions().realtekPd);
    QString error;
    const std::optional<QByteArray> body = fetchText(folder + QStringLiteral("FWLatestVersion.txt"), &error);
    if (!body) {
        qCWarning(lcDownload, "Upgrade Error: %s", qPrintable(error));
        return kServerFailure;
    }
    QString name = QString::fromUtf8(*body);
    // Removes CR LF pairs anywhere in the text; trimmed then takes a lone newline or spaces at the
    // ends.
    name.remove(QStringLiteral("\r\n"));
    name = name.trimmed();
    if (name.isEmpty()) {
        qCWarning(lcDownload, "Failed to download FW file for Upgrade Error: empty version file");
        return kServerFailure;
    }
    // The text has not been checked yet, so the log takes at most 256 characters of it.
    qCInfo(lcDownload, "FW Image file URL Content %s", qPrintable(name.left(256)));
    // The name becomes part of a local path and of further URLs below, so anything but a plain
    // package name ends the check here.
    if (!FirmwareVersionRules::isPlainPackageName(name)) {
        qCWarning(lcDownload, "Wrong File Name got from server: not a plain package name");
        return kServerFailure;
    }
    // For a package X.zip the notice is X_notice.txt in the same folder. It is parsed before it is
    // shared, so readers do not see it half filled. A notice that cannot be parsed does not stop
    // the check; readIsParserError reports it.
    auto notice = std::make_shared<FWNoticeXMLParser>();
    QString noticeName = name;
    noticeName.replace(QStringLiteral(".zip"), QStringLiteral("_notice.txt"));
    notice->parseXMLFromURL(folder + QString::fromLatin1(QUrl::toPercentEncoding(noticeName)));
    {
        QMutexLocker lock(&m_mutex);
        m_objFWNoticeXMLParser = notice;
    }
    const std::optional<ServerVersions> server = FirmwareVersionRules::parsePackageName(name, row->resourceTag,
                                                                                        row->realtekPd);
    if (!server) {
        qCWarning(lcDownload, "Wrong File Name got from server");
        return kServerFailure;
    }
    // The requests above take time and the monitor may have gone meanwhile, so the facts are asked
    // for again. Just their presence is tested; the model used below is still the one from the
    // start.
    const MonitorFacts again = facts();
    if (again.monitors.isEmpty() || again.model.isEmpty()) {
        qCWarning(lcDownload, "Unable to get Folder Name");
        return kServerFailure;
    }
    const QString downloadDir = QString::fromStdString(dmr::Paths::downloadDir());
    qCInfo(lcDownload, "----------- downloadedPath: %s ----------", qPrintable(downloadDir));
    dmr::Paths::ensureDir(downloadDir.toStdString());
    const QString path = downloadDir + u'/' + name;
    // If this package is not there yet, earlier entries with MODEL_ in their names are deleted,
    // unpacked folders included. If it is there, nothing is touched. This deletion is a reason why
    // a check must not run while an update uses the folder.
    if (!QFileInfo::exists(path)) {
        for (const QFileInfo& e : QDir(downloadDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (!e.fileName().contains(QLatin1String("MODEL_")))
                continue;
            // isDir follows symbolic links, so a link to a folder is sent to the other branch,
            // which removes the link and not the contents of its target.
            if (e.isDir() && !e.isSymLink())
                QDir(e.filePath()).removeRecursively();
            else
                QFile::remove(e.filePath());
        }
    }
    // Folder, name, model and path are stored under one lock, so they change together. The current
    // versions are copied out for the comparison, which then needs no lock.
    CurrentVersions current;
    {
        QMutexLocker lock(&m_mutex);
        m_server = *server;
        m_packageName = name;
        m_packageFolderUrl = folder;
        m_ptrMonitorNameString = f.model;
        m_strDownloadPath = path;
        current = m_current;
    }
    if (FirmwareVersionRules::compare(row->comparison, current, *server)) {
        qCInfo(lcDownload, "New FW Update is available");
        return kNewerAvailable;
    }
    qCInfo(lcDownload, "Latest FW version is already installed");
    return kLatestInstalled;
}

// Calls runCheck directly, so a folder claimed for an update does not turn it away, and it does
// not count as a check in m_folderChecks. Each outcome other than Downloaded ends the work at the
// step that failed or found nothing to do.
DownloadFirmwareFile::DownloadOutcome DownloadFirmwareFile::downloadFirmwareZipFile(
    const std::function<void(int)>& progress, bool settleBeforeUnpacking)
{
    switch (runCheck()) {
    case kNewerAvailable: break;
    case kLatestInstalled: return DownloadOutcome::LatestInstalled;
    // kServerFailure also covers an unusable package name and a monitor that went away during the
    // check, so this outcome does not always mean a lost connection.
    case kServerFailure: return DownloadOutcome::NetworkFailure;
    // No monitor, several monitors or an unknown model: the check ended before it asked the server
    // anything.
    default: return DownloadOutcome::NotPossible;
    }
    QString url;
    QString path;
    QString model;
    {
        QMutexLocker lock(&m_mutex);
        // Only the URL gets the encoded name; the path on disk uses the name as it is.
        url = m_packageFolderUrl + QString::fromLatin1(QUrl::toPercentEncoding(m_packageName));
        path = m_strDownloadPath;
        model = m_ptrMonitorNameString;
    }
    // The package goes to disk as it arrives, into a temporary file beside
    // the target that replaces it only once the whole body is there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDownload, "Failed To write Firmware File at Destination:- %s", qPrintable(path));
        return DownloadOutcome::WriteFailed;
    }
    const FirmwareHttp::Result r = FirmwareHttp::getTo(
        QUrl(url), FirmwareHttp::kPackageIdleTimeoutMs, FirmwareHttp::kPackageLimit,
        [&file](const char* data, qint64 size) { return file.write(data, size) == size; },
        [&progress](qint64 received, qint64 total) {
            // With an unknown total there is no progress call, which also avoids dividing by zero.
            // The percentage is rounded down and capped: 1500 of 4000 bytes gives 37.
            if (progress && total > 0)
                progress(static_cast<int>(std::min<qint64>(100, received * 100 / total)));
        });
    if (!r.ok) {
        // Must be read before cancelWriting, which puts the file into an error state itself; read
        // later, a network failure would look like a failed write.
        const bool writeFailed = file.error() != QFileDevice::NoError;
        file.cancelWriting();
        if (writeFailed) {
            qCWarning(lcDownload, "Failed To write Firmware File at Destination:- %s", qPrintable(path));
            return DownloadOutcome::WriteFailed;
        }
        qCWarning(lcDownload, ";Connection failed! Error - %s %s", qPrintable(r.error), qPrintable(url));
        return DownloadOutcome::NetworkFailure;
    }
    qCInfo(lcDownload, "FW download: Completed");
    // Taken before commit, which closes the file and renames it to the target.
    const qint64 size = file.size();
    if (!file.commit()) {
        qCWarning(lcDownload, "Failed To write Firmware File at Destination:- %s", qPrintable(path));
        return DownloadOutcome::WriteFailed;
    }
    qCInfo(lcDownload, "Succeeded! Received %lld bytes of data", static_cast<long long>(size));
    if (settleBeforeUnpacking)
        dmr::clock().sleepFor(std::chrono::milliseconds(500));
    // Unpacks into the folder that holds the package.
    const FirmwarePackage::Result unpacked = FirmwarePackage::unzipFile(path, QFileInfo(path).absolutePath(), model);
    return unpacked.ok ? DownloadOutcome::Downloaded : DownloadOutcome::UnpackFailed;
}

// The path is set by the check, so it can name a file that has not been downloaded yet. It is
// empty before the first check and after a failed one.
QString DownloadFirmwareFile::fetchDownloadedFWPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_strDownloadPath;
}

QString DownloadFirmwareFile::packageName() const
{
    QMutexLocker lock(&m_mutex);
    return m_packageName;
}

CurrentVersions DownloadFirmwareFile::currentVersions() const
{
    QMutexLocker lock(&m_mutex);
    return m_current;
}

ServerVersions DownloadFirmwareFile::serverVersions() const
{
    QMutexLocker lock(&m_mutex);
    return m_server;
}

// Also true when no check has got as far as a notice; the two notice getters below return an empty
// map then.
bool DownloadFirmwareFile::readIsParserError() const
{
    QMutexLocker lock(&m_mutex);
    return !m_objFWNoticeXMLParser || m_objFWNoticeXMLParser->readIsParserError();
}

QVariantMap DownloadFirmwareFile::readCurrentLanguageNoticeData() const
{
    QMutexLocker lock(&m_mutex);
    return m_objFWNoticeXMLParser ? m_objFWNoticeXMLParser->readCurrentLanguageNoticeData() : QVariantMap();
}

QVariantMap DownloadFirmwareFile::readAllLanguageNoticeData() const
{
    QMutexLocker lock(&m_mutex);
    return m_objFWNoticeXMLParser ? m_objFWNoticeXMLParser->readAllLanguageNotice() : QVariantMap();
}

void DownloadFirmwareFile::updateIsOnlineFWUpdate(bool online)
{
    QMutexLocker lock(&m_mutex);
    mIsOnlineFWUpdate = online;
}

// Returns the flag set by updateIsOnlineFWUpdate; downloading a package does not change it.
bool DownloadFirmwareFile::readIsDownloadedFWUpdate() const
{
    QMutexLocker lock(&m_mutex);
    return mIsOnlineFWUpdate;
}

long DownloadFirmwareFile::get27SerialNumberFromNotationWithString(const QString& notation) const
{
    return FirmwareVersionRules::serialNotationValue(notation);
}

// Starts with the entry's normal folder and switches to a fix folder if the PD version equals the
// trigger text exactly and an attached monitor is on a serial list. The first list that matches
// decides. The link "version" yields the URL of the version file, other values the folder URL, and
// a model without an entry an empty string.
QString DownloadFirmwareFile::checkPDupdateModel(const QString& model, const QString& link, const QString& pdVersion)
{
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    // The loop has no break, so with duplicate entries for a model the last one counts. The
    // pointer stays valid because tables lives until the end of the method.
    const PdFixEntry* entry = nullptr;
    for (const PdFixEntry& e : tables.pdFix) {
        if (e.model == model)
            entry = &e;
    }
    if (!entry)
        return QString();
    QString folder = entry->folder;
    if (pdVersion == entry->triggerVersion) {
        const MonitorFacts f = facts();
        for (const auto& [list, fixFolder] : entry->serialListsAndFolders) {
            QString error;
            const std::optional<QByteArray> body = fetchText(FirmwareServiceSettings::updateServer().toString() + list,
                                                             &error);
            // A list that cannot be fetched is skipped; if none gives a match, the normal folder
            // stays.
            if (!body)
                continue;
            QSet<QString> serials;
            // Serials are compared as plain decimal text: the number 7 matches a monitor reporting
            // "7" but not "007".
            for (const qint64 serial : FirmwareVersionRules::serialListValues(QString::fromUtf8(*body)))
                serials.insert(QString::number(serial));
            // Product line and serial must match on the same monitor, since a serial alone could
            // belong to another product line.
            const bool hit = std::any_of(f.monitors.begin(), f.monitors.end(), [&](const QPair<QString, QString>& m) {
                return m.first == entry->productLine && serials.contains(m.second);
            });
            if (hit) {
                folder = fixFolder;
                break;
            }
        }
    }
    const QString url = folderUrl(folder);
    return link == QLatin1String("version") ? url + QStringLiteral("FWLatestVersion.txt") : url;
}

// Counts the attached USB devices that match known IDs; callers here only ask whether the result
// is zero. Unless exactly one monitor is present the model stays empty, and then the first ID pair
// is not counted, while the second vendor's devices still are.
int DownloadFirmwareFile::isUSBCableConnctedWithMonitor()
{
    dmr::clock().sleepMs(100);
    const MonitorFacts f = facts();
    const QString model = f.monitors.size() == 1 ? f.model : QString();
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    std::function<std::shared_ptr<dmr::UsbHost>()> makeHost;
    {
        QMutexLocker lock(&m_mutex);
        makeHost = m_env.usbHost;
    }
    const std::shared_ptr<dmr::UsbHost> host = makeHost();
    if (!host)
        return 0;
    int count = 0;
    for (const dmr::UsbDeviceInfo& d : host->usbDevices()) {
        if (d.vendorId == 0x0BDA && d.productId == 0x5411 && !model.isEmpty() && tables.isLegacy(model))
            ++count;
        else if (d.vendorId == 0x5B2D && (d.productId == 0x9A39 || d.productId == 0x9A8A || d.productId == 0x9C00))
            ++count;
        // For this model a second match brings the count back to 1. As this runs inside the loop,
        // a third match goes 1, 2, 1 again, so the result never exceeds 1.
        if (count == 2 && !model.isEmpty() && model == tables.doubleLinkModel)
            count = 1;
    }
    return count;
}

// Gives "0.0" for a missing cable, a hub that cannot be opened and a release of zero alike, so the
// text does not tell these apart.
QString DownloadFirmwareFile::getHubVersion()
{
    if (isUSBCableConnctedWithMonitor() == 0) {
        qCInfo(lcDownload, "USB Cable is not connected");
        return QStringLiteral("0.0");
    }
    // Held from Init to Deinit so that another thread cannot use or close the same bridge object
    // in between.
    QMutexLocker hub(&hubMutex());
    Init();
    // ListAvailableDevices is not told the array size, so both arrays need the library's maximum
    // length.
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    QString version;
    if (ListAvailableDevices(types, locations) > 0
        && dmr::fw::FWUpdate::OpenRealtekDevice(false, 0, types, locations)) {
        const std::uint16_t release = GetfwVersion();
        // The high byte is the major part and the low byte two hex digits: 0x0105 becomes "1.05".
        if (release != 0)
            version = QString::asprintf("%x.%02x", release >> 8, release & 0xFF);
        CloseDevice();
    }
    Deinit();
    if (version.isEmpty()) {
        qCInfo(lcDownload, "Failed to get hub version");
        return QStringLiteral("0.0");
    }
    return version;
}

// Needs at least 11 readable bytes, since no length is passed. It accepts a reply only if the
// header is right, the result code is zero, the requested code is echoed and the checksum over the
// first 10 bytes matches. The value is made of bytes 8 and 9, high byte first: 3 and 5 give
// 0x0305.
std::optional<std::uint16_t> DownloadFirmwareFile::parseHubReply(const std::uint8_t* reply, std::uint8_t vcp)
{
    using namespace dmr::ddcci;
    if (reply[0] != kDisplayAddress || reply[1] != (kLengthFlag | 8) || reply[2] != kGetVcpReply || reply[3] != 0
        || reply[4] != vcp)
        return std::nullopt;
    if (checksum(reply, 10, kReplySeed) != reply[10])
        return std::nullopt;
    return static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
}

// Reads one VCP value from the display by I2C through the hub, without retries. It yields no value
// if any step fails, from finding a device to checking the reply, and closes what it opened on
// those paths too.
std::optional<std::uint16_t> DownloadFirmwareFile::hubRead(std::uint8_t vcp)
{
    QMutexLocker hub(&hubMutex());
    const int initialised = Init();
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::optional<std::uint16_t> value;
    if (ListAvailableDevices(types, locations) > 0
        && dmr::fw::FWUpdate::OpenRealtekDevice(false, 0, types, locations)) {
        char description[256] = {};
        std::uint32_t superSpeed = 0;
        if (RetrieveDeviceInfo(description, sizeof description, &superSpeed) == 1) {
            qCInfo(lcDownload, "OpenAndGetInfo success, index %d, devices=%s,bUsb3=%u", initialised, description,
                   superSpeed);
            VendorCmdEnable(1);
            if (SetBusSpeed(dmr::ddcci::kDisplayAddress, 1, 1) != 1) {
                qCWarning(lcDownload, "SetBusSpeed error");
            } else {
                using namespace dmr::ddcci;
                // The host's address goes out as the write's sub-address, in
                // front of these bytes, and so enters their checksum.
                std::uint8_t request[4] = {kLengthFlag | 2, kGetVcp, vcp, 0};
                // Covers the three bytes before it. The length byte above counts just the command
                // and the code, not this checksum.
                request[3] = checksum(request, 3, kRequestSeed ^ kHostAddress);
                std::uint8_t reply[11] = {};
                bool read = false;
                if (WriteI2C(kHostAddress, request, sizeof request) == 1) {
                    // The display needs time to prepare its answer between the request and the
                    // read.
                    dmr::clock().sleepMs(100);
                    read = ReadI2C(kHostAddress, reply, sizeof reply) == 1;
                }
                // A completed read is not enough: the value stays empty unless the reply passes
                // its checks, and the log line below prints 1 only in that case.
                if (read)
                    value = parseHubReply(reply, vcp);
                qCInfo(lcDownload, "WriteI2C result %d", value ? 1 : 0);
            }
        }
        // Reached after each successful open, even when the device information or the bus speed
        // failed; Deinit also runs when nothing was opened.
        CloseDevice();
    }
    Deinit();
    return value;
}

// Returns "0.0" without a cable but an empty text when the read fails, so the two cases can be
// told apart, unlike in getHubVersion.
QString DownloadFirmwareFile::getScalarVersion()
{
    if (isUSBCableConnctedWithMonitor() == 0)
        return QStringLiteral("0.0");
    const std::optional<std::uint16_t> v = hubRead(kVcpScalerVersion);
    if (!v)
        return QString();
    // Printed as hex, not decimal: 0x0305 becomes "3.05" and 0x030A becomes "3.0A".
    const QString text = QString::asprintf("%X.%02X", *v >> 8, *v & 0xFF);
    qCInfo(lcDownload, "---Scaler version--%s", qPrintable(text));
    return text;
}

QString DownloadFirmwareFile::getDisplayIdFromUSBC()
{
    if (isUSBCableConnctedWithMonitor() == 0)
        return QStringLiteral("0");
    const std::optional<std::uint16_t> v = hubRead(kVcpMonitorId);
    if (!v)
        return QString();
    // The ID is the low six bits of the high byte; the two bits above are masked off, so 0x4700
    // gives 0x47 and then 7.
    return QString::number((*v >> 8) & 0x3F);
}

// Waits a second and then reads without testing for a cable first. A failed read returns 0, the
// same as a real value of zero; only the warning in the log tells them apart.
std::uint16_t DownloadFirmwareFile::getAvailableISPArea()
{
    dmr::clock().sleepMs(1000);
    const std::optional<std::uint16_t> v = hubRead(kVcpIspArea);
    if (!v)
        qCWarning(lcDownload, "Error: ReadI2C failed.");
    qCInfo(lcDownload, "--- Current Value of Available ISP Area : %d", v.value_or(0));
    return v.value_or(0);
}
