// The command-line firmware commands over a real loopback connection, on
// the application delegate with a virtual monitor behind its NXP bridge:
// the version text, an update from a package file streamed to the client
// to its one final status (the client kept through the update's waits), the
// link checks, and package paths that are refused with a failure instead of
// a silent client.
#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/IPCxTCPServer.h"
#include "Dismora/tests/AppFixture.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/TcpState.h"
#include "util/Clock.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Runs the application delegate and its command server inside the test process and talks to them
// as a client would, over a TCP socket with one JSON object per line. The fixture builds the
// virtual monitor, the model table and the package key first, then the delegate, then connects.
// Tests send a request through ask() or askOne() and judge the replies, the bridge's memory and
// the delegate's state. A manual clock stands in for real time, so waits and the idle limit are
// tested by moving it.
const QString kModel = QStringLiteral("ZRT-FWM05");

class CommandLineFirmware : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Port 0 lets the system choose a free port, so the client below asks the server which one
        // it got.
        tree.setEnv("DMR_CLI_PORT", "0");
        loadWorld({dmrtest::MonitorSpec{}});
        bridge = dmrsim::makeNxpBridge({});
        bridge->i2c().attach(0x37, std::make_shared<dmrsim::VirtualDdcScaler>());
        world->usb().plug(bridge);
        FirmwareServiceTables t;
        t.models.insert(kModel,
                        FirmwareModelRow{kModel, QStringLiteral("getNXPSlaveVersionsWithoutPD"),
                                         QStringLiteral("compareNxpSlaveFirmwareVersionWithoutPD"), false, false});
        FirmwareServiceTables::install(t);
        dmr::fw::FirmwareModelTables::install({});
        dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
        // The tail must match the part after "!" in the key the update test builds its package
        // with, and it is stored before the delegate is made.
        PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()),
                                  QStringLiteral("cli-test-tail"), QStringLiteral("FirmwarePackageKeyTail"));
        makeDelegate();
        launchAndInitialise();
        // Model and support flags are set by hand, so no test depends on a support check having
        // finished.
        delegate->m_strFWMonitorModel = kModel;
        info = delegate->readDisplayInfoByID(1);
        ASSERT_TRUE(info);
        info->m_bFWSupported = true;
        info->m_bFWSupportKnown = true;
        client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
        ASSERT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::ConnectedState; }));
    }

    void TearDown() override
    {
        // The table is installed through a static call and would outlive this fixture, so it is
        // emptied for the tests that follow.
        FirmwareServiceTables::install({});
        AppFixture::TearDown();
    }

    // Replies until one satisfies last.
    QList<QJsonObject> ask(const QByteArray& request, const std::function<bool(const QJsonObject&)>& last)
    {
        client.write(request + "\n");
        QList<QJsonObject> out;
        spinUntil(
            [&] {
                // Takes in each complete line that has arrived; a partial one stays buffered for
                // the next round. The predicate then sees just the newest reply, and on a timeout
                // the caller gets whatever came, possibly nothing.
                while (client.canReadLine())
                    out.append(QJsonDocument::fromJson(client.readLine()).object());
                return !out.isEmpty() && last(out.last());
            },
            120000);
        return out;
    }

    // Stops at the first reply, but lines that arrived together with it are returned too, so
    // callers check for a size of exactly one.
    QList<QJsonObject> askOne(const QByteArray& request)
    {
        return ask(request, [](const QJsonObject&) { return true; });
    }

    // A MESSAGE reply ends the wait whatever its status. Otherwise the status must be present and
    // be neither started nor progress: MESSAGE_FW_PROGRESS keeps ask() waiting,
    // JSON_KEY_FW_STATUS_FAILED ends it. A reply with neither key reads as an empty status and is
    // not final.
    static bool isFinal(const QJsonObject& r)
    {
        const QString code = r.value(QStringLiteral("JSON_KEY_FW_STATUS")).toString();
        return r.contains(QStringLiteral("MESSAGE"))
               || (!code.isEmpty() && code != QLatin1String("JSON_KEY_FW_STATUS_STARTED")
                   && code != QLatin1String("MESSAGE_FW_PROGRESS"));
    }

    static QByteArray fwupdate(const QString& path)
    {
        // Compact output matters: indented JSON would spread over several lines, and a newline
        // ends the request.
        return QJsonDocument(QJsonObject{{QStringLiteral("commandValue"), QStringLiteral("fwupdate")},
                                         {QStringLiteral("displayID"), QStringLiteral("1")},
                                         {QStringLiteral("path"), path}})
            .toJson(QJsonDocument::Compact);
    }

    // Declared before scopedClock, which is initialised from it; both exist before SetUp() makes
    // the delegate.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{clock};
    std::shared_ptr<dmrsim::VirtualNxpBridge> bridge;
    std::shared_ptr<DisplayInfo> info;
    QTcpSocket client;
    QTemporaryDir packages;
};

TEST_F(CommandLineFirmware, VersionTextAndAnUpdateToCompleted)
{
    const QList<QJsonObject> version = askOne(R"({"commandValue":"fwversion","displayID":"1"})");
    ASSERT_EQ(version.size(), 1);
    const QString text = version.first().value(QStringLiteral("FW_VERSION")).toString();
    EXPECT_TRUE(text.startsWith(u'(') && text.endsWith(QStringLiteral(", 4.05)"))) << qPrintable(text);

    const QString zip = packages.filePath(QStringLiteral("MODEL_CLI.zip"));
    // A pattern in which neighbouring bytes differ: byte 37 is 259, stored as 3.
    std::string image(3000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(fwtest::writePackage(zip, {{"images.txt", "ver=4.06\nimg=/NXP/dfu.bin\n"}, {"NXP/dfu.bin", image}},
                                     (kModel + QStringLiteral("!cli-test-tail")).toStdString()));
    const QList<QJsonObject> stream = ask(fwupdate(zip), isFinal);
    // Started, at least one progress and the final status; fatal, because at(1) below needs the
    // second entry.
    ASSERT_GE(stream.size(), 3);
    EXPECT_EQ(stream.first().value(QStringLiteral("JSON_KEY_FW_STATUS")).toString(),
              QStringLiteral("JSON_KEY_FW_STATUS_STARTED"));
    EXPECT_EQ(stream.at(1).value(QStringLiteral("JSON_KEY_FW_STATUS")).toString(),
              QStringLiteral("MESSAGE_FW_PROGRESS"));
    EXPECT_EQ(stream.last().value(QStringLiteral("JSON_KEY_FW_STATUS")).toString(),
              QStringLiteral("JSON_KEY_FW_STATUS_COMPLETED"));
    // The cast is needed where char is signed: byte 19 is 133 in the window but would read as -123
    // from the image. Just the image's 3000 bytes are compared.
    const auto window = bridge->dfuDevice()->window();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), window.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
    EXPECT_EQ(FWHistoryLog::readLogForMonitor(delegate->readMonitorID()).size(), 1);

    // The update waited between its steps for longer than a client may stay
    // idle, and its client was kept to the final status; once it has that,
    // it is let go after the idle time.
    EXPECT_GT(clock->slept(), std::chrono::milliseconds(IPCxTCPServer::kIdleCloseMs));
    // Posted calls run before each connection check, so a close already queued would show.
    EXPECT_TRUE(runPostedCalls());
    EXPECT_TRUE(dmrtest::stillConnected(client));
    // Stops 100 ms short of the limit, where the client must still be connected; the last 100 ms
    // then reach it.
    clock->advance(std::chrono::milliseconds(IPCxTCPServer::kIdleCloseMs - 100));
    EXPECT_TRUE(runPostedCalls());
    EXPECT_TRUE(dmrtest::stillConnected(client));
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(CommandLineFirmware, PackagePathsThatAreNoReadableZipFail)
{
    QFile notZip(packages.filePath(QStringLiteral("package.txt")));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.close();
    // A relative path, a missing file, a folder, an empty file that is no zip, and no path at all.
    // They share one connection, so each refusal must also leave it usable for the next.
    for (const QString& path : {QStringLiteral("relative/MODEL.zip"), packages.filePath(QStringLiteral("missing.zip")),
                                packages.path() + QStringLiteral("/"), notZip.fileName(), QString()}) {
        const QList<QJsonObject> replies = askOne(fwupdate(path));
        EXPECT_EQ(replies.size(), 1) << qPrintable(path);
        // Skips to the next path, since first() must not be called on an empty list.
        if (replies.size() != 1)
            continue;
        EXPECT_EQ(replies.first().value(QStringLiteral("JSON_KEY_FW_STATUS")).toString(),
                  QStringLiteral("JSON_KEY_FW_STATUS_FAILED"))
            << qPrintable(path);
    }
    EXPECT_FALSE(delegate->IsFWUpdateInProgress);
}

TEST_F(CommandLineFirmware, WithoutAUsbLinkNothingStarts)
{
    // Unplugs the devices after the fixture has connected, so the link is lost under a running
    // delegate.
    for (const auto& d : world->usb().enumerate())
        world->usb().setPlugged(d.key, false);
    // x.zip is never created, yet the reply expected is the missing link and not a failed status:
    // the link is checked before the package.
    for (const QByteArray& request : {QByteArray(R"({"commandValue":"fwversion","displayID":"1"})"),
                                      fwupdate(packages.filePath(QStringLiteral("x.zip")))}) {
        const QList<QJsonObject> replies = askOne(request);
        EXPECT_EQ(replies.size(), 1);
        if (replies.size() != 1)
            continue;
        EXPECT_EQ(replies.first().value(QStringLiteral("MESSAGE")).toString(),
                  QStringLiteral("JSON_KEY_NO_USB_TO_MONITOR"));
    }
}

}  // namespace
