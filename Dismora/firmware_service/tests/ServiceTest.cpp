// The availability check and the download against the local update server:
// result codes, fields cleared between checks, refused package names, a
// server that fails, hangs or cuts its answer short, and the server of
// scripts/run's world with the packages its tool makes.
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/FirmwarePackage.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"
#include "util/Clock.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <atomic>

namespace fwtest {
namespace {

// Runs the firmware service end to end against an HTTP server on the loopback interface: a test
// puts files into the served folder, sets what the monitor reports, calls the service on a worker
// thread and looks at the result code and the fields left behind. The service is one shared object
// whose fields outlive a call, while the fixture gives each test a new folder, server and
// environment. Tests about time put a manual clock in place before the call and move it from the
// main thread's loop. Others turn to the server's own rules and to the world files that configure
// it.
const QByteArray kNotice =
    "<notice><English><version>3.60</version><release_date>2026-01-05</release_date>"
    "<update_desc>Fixes</update_desc><item>A</item></English></notice>";
const QString kPackage = QStringLiteral("MODEL_ZRT-FWM05_SV3.60_NV4.05_2026.zip");

class Availability : public ServiceFixture {};

// The cases build on one another: the package stays published while first the installed versions,
// then the monitors and last the tables change. The tables go last because the earlier cases need
// the model's row.
TEST_F(Availability, ResultCodes)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}, {"Scaler/s.bin", "s"}}, kNotice);
    EXPECT_EQ(check(), DownloadFirmwareFile::kNewerAvailable);
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().serverVersions().scaler, QStringLiteral("3.60"));
    EXPECT_FALSE(DownloadFirmwareFile::sharedManager().readIsParserError());
    // The notice holds the item as plain "A"; the dash in front is added when the service reads
    // it.
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().readCurrentLanguageNoticeData().value(QStringLiteral("item")),
              QStringLiteral("-A"));
    // The path is already set by the check, before any download has taken place.
    EXPECT_EQ(QFileInfo(DownloadFirmwareFile::sharedManager().fetchDownloadedFWPath()).fileName(), kPackage);

    // The fixture's callback reads this member when it is called, so a new value takes effect
    // without setting the environment again. 3.60 and 4.05 equal the package's versions.
    installed = {{"scalarversion", "3.60"}, {"nxpversion", "4.05"}};
    EXPECT_EQ(check(), DownloadFirmwareFile::kLatestInstalled);

    // Remembered to show below that no monitor and several monitors are turned down before the
    // server is asked for anything.
    const int requests = server->requests().size();
    monitors.clear();
    EXPECT_EQ(check(), DownloadFirmwareFile::kNoMonitor);
    monitors = {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}};
    EXPECT_EQ(check(), DownloadFirmwareFile::kSeveralMonitors);
    EXPECT_EQ(server->requests().size(), requests);
    monitors = {{QStringLiteral("A"), QStringLiteral("1")}};
    // There is one monitor again, so the missing model row is the only thing left to stop the
    // check.
    FirmwareServiceTables::install({});
    EXPECT_EQ(check(), DownloadFirmwareFile::kModelUnknown);
}

TEST_F(Availability, NothingOfAnEarlierCheckAnswersForAFailedOne)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}}, kNotice);
    // The first check has to succeed, or the fields would be empty from the start and the
    // expectations below would prove nothing.
    ASSERT_EQ(check(), DownloadFirmwareFile::kNewerAvailable);
    server->setFault(QStringLiteral("FWLatestVersion.txt"), dmrsim::UpdateServer::Fault::Error500);
    // With nothing installed to read, a scaler version found afterwards could only be the 3.50 of
    // the first check.
    installed = {};
    EXPECT_EQ(check(), DownloadFirmwareFile::kServerFailure);
    DownloadFirmwareFile& d = DownloadFirmwareFile::sharedManager();
    EXPECT_TRUE(d.serverVersions().scaler.isEmpty());
    EXPECT_TRUE(d.currentVersions().scaler.isEmpty());
    EXPECT_TRUE(d.fetchDownloadedFWPath().isEmpty());
    // The first check left this false, so true here shows that a failed check does not keep the
    // old notice's good result.
    EXPECT_TRUE(d.readIsParserError());
}

// The texts reach the service as the body of the version file. The first two have five fields and
// fail for their path, MODEL_A_B_C.zip has only four, and the last holds nothing but a line end.
TEST_F(Availability, VersionFilesThatAreNoPlainPackageNameAreRefused)
{
    for (const char* text : {"../../../../home/user/.bashrc_A_B_C_D.zip", "/etc/MODEL_A_B_C_D.zip",
                             "MODEL_A_B_C_D.zip/../../x.zip", "MODEL_A_B_C.zip", "\r\n"}) {
        serveFile(QStringLiteral("FWLatestVersion.txt"), QByteArray(text));
        EXPECT_EQ(check(), DownloadFirmwareFile::kServerFailure) << text;
        // A refused name must not become part of a local path either.
        EXPECT_TRUE(DownloadFirmwareFile::sharedManager().fetchDownloadedFWPath().isEmpty()) << text;
    }
}

// The versions come from the package name and not from the notice, so a broken notice cannot hide
// an update; it only raises the parser flag.
TEST_F(Availability, ANoticeThatIsNotXmlLeavesTheCheckAndReportsTheError)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}}, "this is { not xml");
    EXPECT_EQ(check(), DownloadFirmwareFile::kNewerAvailable);
    EXPECT_TRUE(DownloadFirmwareFile::sharedManager().readIsParserError());
}

TEST_F(Availability, ServerFaultsAreNetworkFailures)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}}, kNotice);
    for (auto fault : {dmrsim::UpdateServer::Fault::Error500, dmrsim::UpdateServer::Fault::Truncated}) {
        // Clears the fault of the previous round, so each round tests one fault alone.
        server->clearFaults();
        server->setFault(QStringLiteral("FWLatestVersion.txt"), fault);
        EXPECT_EQ(check(), DownloadFirmwareFile::kServerFailure);
    }
    server->clearFaults();
    // The version file is whole again and only the zip is cut short, so the failure has to come
    // from the package download itself.
    server->setFault(kPackage, dmrsim::UpdateServer::Fault::Truncated);
    const auto outcome = offMain<DownloadFirmwareFile::DownloadOutcome>(
        [] { return DownloadFirmwareFile::sharedManager().downloadFirmwareZipFile(); });
    EXPECT_EQ(outcome, DownloadFirmwareFile::DownloadOutcome::NetworkFailure);
    // A package cut short must not stay in the download folder under its real name, where it would
    // look complete.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dmr::Paths::downloadDir()) + u'/' + kPackage));
}

TEST_F(Availability, AHangingServerTimesOutOnTheSuitesClock)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}}, kNotice);
    server->setFault(QStringLiteral("FWLatestVersion.txt"), dmrsim::UpdateServer::Fault::Hang);
    // The service waits on this clock, so its time-out passes without the test waiting for it in
    // real time. It has to be in place before the worker starts its request.
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    // Each turn of the main loop moves the clock by half a second. The server never answers, so
    // time is what ends the request.
    const int result = offMain<int>([] { return DownloadFirmwareFile::sharedManager().checkForFirmwareFileOnServer(); },
                                    [&clock] { clock->advance(std::chrono::milliseconds(500)); });
    EXPECT_EQ(result, DownloadFirmwareFile::kServerFailure);
}

// The download is called without a check before it, so it has to find the package name on the
// server by itself.
TEST_F(Availability, TheDownloadWritesAndUnpacksThePackage)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}, {"Scaler/s.bin", "s"}}, kNotice);
    // Filled by the progress callback and read only after offMain has joined the worker, so it
    // needs no lock.
    std::vector<int> progress;
    const auto outcome = offMain<DownloadFirmwareFile::DownloadOutcome>([&progress] {
        return DownloadFirmwareFile::sharedManager().downloadFirmwareZipFile(
            [&progress](int p) { progress.push_back(p); });
    });
    ASSERT_EQ(outcome, DownloadFirmwareFile::DownloadOutcome::Downloaded);
    const QString dir = QString::fromStdString(dmr::Paths::downloadDir());
    EXPECT_TRUE(QFileInfo::exists(dir + u'/' + kPackage));
    // The package is unpacked into a folder beside the zip, named like it without ".zip".
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/MODEL_ZRT-FWM05_SV3.60_NV4.05_2026/images.txt")));
    // The whole mask is compared, so a bit too many fails just as a missing one does.
    EXPECT_EQ(FirmwarePackage::processPartMask().load(), 0x80008u);
    // back() on an empty vector is undefined, so the test stops here if no progress was reported.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
}

TEST(FirmwareHttpRules, OnlyHttpsOrLoopback)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://update.example/x", true}, {"http://127.0.0.1:8119/x", true},  {"http://localhost/x", true},
        {"http://[::1]:80/x", true},        {"http://update.example/x", false}, {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},       {"file:///etc/passwd", false},      {"https://user:pw@h/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareHttp::isAllowedUrl(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

TEST_F(Availability, TheUpdateServerServesOnlyItsFolder)
{
    serveFile(QStringLiteral("FWLatestVersion.txt"), "MODEL_A_B_C_D.zip");
    // Lies beside the served folder, not in it: the paths below try to reach it through a link,
    // through "..", and through "..", percent-encoded.
    QFile outside(root.filePath(QStringLiteral("../dmr-outside-secret")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    // Closed before the requests, so the text is on disk and a leak would show in the body.
    outside.close();
    // The link itself is inside the served folder, so a look at the requested path alone would not
    // catch it; what it points to has to be looked at.
    ASSERT_TRUE(QFile::link(outside.fileName(), folder() + QStringLiteral("/link.txt")));
    const QString base = server->baseUrl() + QStringLiteral("/ZadudoviRovoviz/dismora/fw/") + kModel;
    const struct {
        QString url;
        bool served;
    } cases[] = {
        {base + QStringLiteral("/FWLatestVersion.txt"), true},
        {base + QStringLiteral("/link.txt"), false},
        {server->baseUrl() + QStringLiteral("/../dmr-outside-secret"), false},
        {server->baseUrl() + QStringLiteral("/%2E%2E/dmr-outside-secret"), false},
        {base + QStringLiteral("/missing.txt"), false},
    };
    for (const auto& c : cases) {
        const auto r = offMain<FirmwareHttp::Result>([&c] { return FirmwareHttp::get(QUrl(c.url), 10000, 1 << 20); });
        EXPECT_EQ(r.ok, c.served) << qPrintable(c.url);
        // Tested apart from the status, so a refusal that still carries the file's text fails too.
        EXPECT_FALSE(r.body.contains("secret")) << qPrintable(c.url);
    }
    // The file is outside the temporary folder and would not be removed along with it.
    QFile::remove(outside.fileName());
}

// The folder in a world file is relative to that file: "srv" becomes the srv beside w.json, not
// one in the working directory.
TEST(UpdateServerWorld, TheWorldFileNamesTheFolderAndPort)
{
    QTemporaryDir dir;
    QFile world(dir.filePath(QStringLiteral("w.json")));
    ASSERT_TRUE(world.open(QIODevice::WriteOnly));
    world.write(R"({"displays": [], "updateServer": {"folder": "srv", "port": 8119, "latencyMs": 20}})");
    // Closing writes out the buffered text before the reader opens the file, and lets the same
    // QFile be opened again below.
    world.close();
    dmrsim::UpdateServer::WorldSettings s;
    QString error;
    ASSERT_TRUE(dmrsim::UpdateServer::readWorldSettings(world.fileName(), &s, &error)) << qPrintable(error);
    EXPECT_EQ(s.folder, dir.filePath(QStringLiteral("srv")));
    EXPECT_EQ(s.port, 8119);
    EXPECT_EQ(s.latencyMs, 20);
    ASSERT_TRUE(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
    world.write(R"({"displays": []})");
    world.close();
    // A world without an updateServer section is refused instead of getting default settings.
    EXPECT_FALSE(dmrsim::UpdateServer::readWorldSettings(world.fileName(), &s, &error));
}

// A firmwarePackages section wins over the server's folder. Once it is there it must name a
// folder: an empty one is refused and does not fall back to srv. The server's section needs its
// port even though only its folder is wanted here.
TEST(UpdateServerWorld, ThePackagesComeFromTheWorldsPackageFolderElseFromItsServers)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* text;
        const char* folder;  // nullptr: refused
    } cases[] = {
        {"package folder", R"({"firmwarePackages": {"folder": "pkg"}})", "pkg"},
        {"package folder beside a server", R"({"firmwarePackages": {"folder": "pkg"},
                                              "updateServer": {"folder": "srv", "port": 0}})", "pkg"},
        {"server alone", R"({"updateServer": {"folder": "srv", "port": 0}})", "srv"},
        {"package section without a folder", R"({"firmwarePackages": {}, "updateServer": {"folder": "srv", "port": 0}})",
         nullptr},
        {"server without its port", R"({"updateServer": {"folder": "srv"}})", nullptr},
        {"neither", R"({"displays": []})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile world(dir.filePath(QStringLiteral("w.json")));
        // Truncate matters because all rows use the same file: without it the end of a longer text
        // would stay behind a shorter one and spoil the JSON.
        ASSERT_TRUE(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
        world.write(c.text);
        world.close();
        QString folder;
        QString error;
        EXPECT_EQ(dmrsim::UpdateServer::readPackageFolder(world.fileName(), &folder, &error), c.folder != nullptr)
            << qPrintable(error);
        // A refusal has to come with a message, so that the person running the tool learns what is
        // wrong with the file.
        if (c.folder)
            EXPECT_EQ(folder, dir.filePath(QLatin1String(c.folder)));
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

TEST_F(Availability, TheServersLatencyRunsOnTheSuitesClock)
{
    serveFile(QStringLiteral("FWLatestVersion.txt"), "MODEL_A_B_C_D.zip");
    // Five seconds of virtual time; with steps of 250 ms that is at least 20 turns of the loop,
    // and well inside the 30 s limit of the request.
    server->setLatencyMs(5000);
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    const auto start = clock->now();
    const QUrl url(server->baseUrl() + QStringLiteral("/ZadudoviRovoviz/dismora/fw/") + kModel
                   + QStringLiteral("/FWLatestVersion.txt"));
    // Time stands still until the server has the request, so that a slow
    // start of the connection cannot eat the 30 s the answer may take.
    const auto r = offMain<FirmwareHttp::Result>([&url] { return FirmwareHttp::get(url, 30000, 1 << 20); },
                                                 [&] {
                                                     // No request has been made in this test before, so
                                                     // the first entry in the list is the one being
                                                     // timed.
                                                     if (!server->requests().isEmpty())
                                                         clock->advance(std::chrono::milliseconds(250));
                                                 });
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.body, QByteArray("MODEL_A_B_C_D.zip"));
    // Only a lower bound: the clock may move on by some steps between the answer's arrival and the
    // worker's end.
    EXPECT_GE(clock->now() - start, std::chrono::milliseconds(5000));
}

// The download's limit is on silence, not on the whole transfer. Four pauses of 25 s make 100 s
// and pass, since no gap reaches 60 s; a single pause of 65 s does not.
TEST_F(Availability, APackageMayTakeLongAsLongAsItNeverStalls)
{
    publish(kPackage, {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\n"}, {"Scaler/s.bin", std::string(3000, 's')}},
            kNotice);
    ASSERT_EQ(check(), DownloadFirmwareFile::kNewerAvailable);
    const qint64 size = QFileInfo(folder() + u'/' + kPackage).size();
    // Keeps the package large enough to be sent in pieces.
    ASSERT_GT(size, 4);
    // Virtual time runs far faster than the threads and the loopback
    // connection, so every bound here holds however slow the machine is: the
    // clock stands still until the server has the request, a time only ever
    // comes out later than it would on an idle machine, and a chunk due after
    // the time-out can only reach the download after the time-out did.
    const struct {
        const char* name;
        int pauseMs;  // before each of four chunks
        DownloadFirmwareFile::DownloadOutcome outcome;
        std::chrono::seconds atLeast;  // before the download ends
        // Whether the progress callback ran at all before the download ended.
        bool receivesData;
    } cases[] = {
        {"100 s in all, 25 s between chunks", 25000, DownloadFirmwareFile::DownloadOutcome::Downloaded,
         std::chrono::seconds(100), true},
        {"stalled for 65 s: over after 60 s, before the first chunk", 65000,
         DownloadFirmwareFile::DownloadOutcome::NetworkFailure, std::chrono::seconds(60), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the zip an earlier download left, so the outcome belongs to this row's
        // transfer.
        QFile::remove(QString::fromStdString(dmr::Paths::downloadDir()) + u'/' + kPackage);
        // Rounding up keeps it to four chunks: 1003 bytes go out as 251, 251, 251 and 250, where
        // 1003 / 4 = 250 would leave a fifth chunk of 3 bytes and one more pause.
        server->setTrickle(kPackage, static_cast<int>(size / 4 + 1), c.pauseMs);
        // The server's list still holds the requests of the check and of earlier rows, so a new
        // request shows only as growth.
        const qsizetype requestsBefore = server->requests().size();
        auto clock = std::make_shared<dmr::ManualClock>();
        dmr::ScopedClock scoped(clock);
        const auto start = clock->now();
        // Atomic because the callback may set it on another thread than the one that reads it.
        std::atomic<bool> received{false};
        const auto outcome = offMain<DownloadFirmwareFile::DownloadOutcome>(
            [&received] {
                return DownloadFirmwareFile::sharedManager().downloadFirmwareZipFile(
                    [&received](int) { received = true; });
            },
            [&] {
                if (server->requests().size() > requestsBefore)
                    clock->advance(std::chrono::milliseconds(250));
            });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_GE(clock->now() - start, c.atLeast);
        EXPECT_EQ(received.load(), c.receivesData);
    }

    // A small file still has its whole time-out: 40 s of a version file fail.
    const qint64 versionFile = QFileInfo(folder() + QStringLiteral("/FWLatestVersion.txt")).size();
    // The file is the 38 characters of the package name and a line end, 40 bytes, so 40 / 4 + 1 =
    // 11 bytes a chunk makes four chunks and 40 s. No pause is longer than 10 s, so a limit on
    // silence like the package's would let it pass.
    server->setTrickle(QStringLiteral("FWLatestVersion.txt"), static_cast<int>(versionFile / 4 + 1), 10000);
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    const int result = offMain<int>([] { return DownloadFirmwareFile::sharedManager().checkForFirmwareFileOnServer(); },
                                    [&clock] { clock->advance(std::chrono::milliseconds(250)); });
    EXPECT_EQ(result, DownloadFirmwareFile::kServerFailure);
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

TEST_F(Availability, PdFixFoldersFollowTheServersSerialLists)
{
    // Starts from the installed tables, so the model's row stays and only the PD fix entry is
    // added.
    FirmwareServiceTables t = FirmwareServiceTables::current();
    PdFixEntry e;
    e.model = kModel;
    // The folders below are considered for this PD version; 1.3.15 is sent to the model's own
    // folder.
    e.triggerVersion = QStringLiteral("1.3.16");
    e.serialListsAndFolders = {{QStringLiteral("/ZadudoviRovoviz/dismora/serial/first.txt"), QStringLiteral("FIX1")},
                               {QStringLiteral("/ZadudoviRovoviz/dismora/serial/second.txt"), QStringLiteral("FIX2")}};
    e.folder = kModel;
    e.productLine = QStringLiteral("ZRT 27Q900");
    t.pdFix = {e};
    FirmwareServiceTables::install(t);
    QDir().mkpath(root.filePath(QStringLiteral("ZadudoviRovoviz/dismora/serial")));
    // Writes a list below the served root, at the path the entry names. The file closes at the end
    // of the call, before a request can read it.
    const auto list = [this](const char* name, const QByteArray& text) {
        QFile f(root.filePath(QStringLiteral("ZadudoviRovoviz/dismora/serial/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // "A0001" is 340001; entries of another length are no serials.
    list("first.txt", "XXXXXXXB0002\\short\\XXXXXXXC0003\r\n");
    // The serial notation is the last five characters. This list holds the monitor's 340001 as
    // A0001, while the first list's B0002 and C0003 are 374002 and 408003, so the answer has to be
    // the second folder.
    list("second.txt", "XXXXXXXA0001\\XXXXXXXA0002");
    monitors = {{QStringLiteral("ZRT 27Q900"), QStringLiteral("340001")}};
    // The lists are fetched over HTTP, so the call goes to a worker thread as the service's
    // requests do.
    const auto url = [](const char* pd) {
        return offMain<QString>([pd] {
            return DownloadFirmwareFile::sharedManager().checkPDupdateModel(kModel, QStringLiteral("version"),
                                                                            QString::fromLatin1(pd));
        });
    };
    EXPECT_EQ(url("1.3.16"),
              DownloadFirmwareFile::folderUrl(QStringLiteral("FIX2")) + QStringLiteral("FWLatestVersion.txt"));
    EXPECT_EQ(url("1.3.15"), DownloadFirmwareFile::folderUrl(kModel) + QStringLiteral("FWLatestVersion.txt"));
    // If the list with the serial cannot be read, the answer falls back to the model's folder and
    // is not an error.
    server->setFault(QStringLiteral("second.txt"), dmrsim::UpdateServer::Fault::Error500);
    EXPECT_EQ(url("1.3.16"), DownloadFirmwareFile::folderUrl(kModel) + QStringLiteral("FWLatestVersion.txt"));
    // Same serial and PD version, but the name no longer fits the entry's product line. The fault
    // is cleared next, so only the name can cause the fallback.
    monitors = {{QStringLiteral("ZRT 32"), QStringLiteral("340001")}};
    server->clearFaults();
    EXPECT_EQ(url("1.3.16"), DownloadFirmwareFile::folderUrl(kModel) + QStringLiteral("FWLatestVersion.txt"));
    // A model in neither table gets an empty address, not a folder made from its name.
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().checkPDupdateModel(QStringLiteral("OTHER"),
                                                                       QStringLiteral("version"),
                                                                       QStringLiteral("1.3.16")),
              QString());
}

TEST_F(Availability, TheRunWorldsServerOffersAPackageTheServiceAccepts)
{
    // The packages are made with the password of these settings.
    const QString served = root.filePath(QStringLiteral("served"));
    // The tool is a process of its own and shares only the settings file with this test. The key
    // tail that SetUp wrote there gives both sides the same password.
    QProcess tool;
    tool.start(QStringLiteral(DMR_BINARY_DIR "/bin/dmr-firmware-package"),
               {QStringLiteral("--world"), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/firmware-update.json"),
                QStringLiteral("--into"), served});
    ASSERT_TRUE(tool.waitForFinished(60000));
    // The error text is read only if this assertion fails, so on success it is still there for the
    // next line.
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // The key tail must not turn up in what the tool prints.
    EXPECT_FALSE(tool.readAllStandardError().contains(QString::fromLatin1(kTail).toUtf8()));

    dmrsim::UpdateServer world(served);
    ASSERT_TRUE(world.start());
    // SetUp pointed the settings at the fixture's server; the check has to ask the one serving the
    // tool's folder.
    PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()), world.baseUrl(),
                              QStringLiteral("FirmwareUpdateServer"));
    // The package has SV3.05 and NV4.06: the scaler is equal and only NXP goes up, from 4.05 to
    // 4.06.
    installed = {{"scalarversion", "3.05"}, {"nxpversion", "4.05"}};
    ASSERT_EQ(check(), DownloadFirmwareFile::kNewerAvailable);
    EXPECT_EQ(DownloadFirmwareFile::sharedManager()
                  .readCurrentLanguageNoticeData()
                  .value(QStringLiteral("version"))
                  .toString(),
              QStringLiteral("4.06"));

    const QString zip = served + QStringLiteral("/ZadudoviRovoviz/dismora/fw/") + kModel
                        + QStringLiteral("/MODEL_ZRT-FWM05_SV3.05_NV4.06_2026.zip");
    ASSERT_TRUE(QFileInfo(zip).isFile());
    const QString unpacked = root.filePath(QStringLiteral("unpacked"));
    // Unpacking goes straight to the package code with the model's name and not through a
    // download, so the tool's zip and password are tested on their own.
    ASSERT_TRUE(FirmwarePackage::unzipFile(zip, unpacked, kModel).ok);
    EXPECT_EQ(FirmwarePackage::processPartMask().load(), 0x40008u);
    QFile image(FirmwarePackage::targetFolderFor(zip, unpacked) + QStringLiteral("/NXP/dfu.bin"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    // The image starts with the same 4.06 that the package name and the notice give, so the three
    // agree.
    EXPECT_TRUE(image.readAll().startsWith("@(#)4.06\n"));
}

}  // namespace
}  // namespace fwtest
